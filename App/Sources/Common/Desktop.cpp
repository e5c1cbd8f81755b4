#include <Common/Desktop.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>

namespace pelmora {

namespace {

class SystemDesktop final : public Desktop {
public:
    void copyText(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard == nullptr) return;
        clipboard->clear();
        // Plain text alone: a receiver must never get markup it could render.
        auto* data = new QMimeData();
        data->setText(text);
        clipboard->setMimeData(data);
    }

    bool openAddress(const QUrl& address) override { return QDesktopServices::openUrl(address); }

    bool revealFile(const QString& path) override {
        const QFileInfo file(path);
        if (!file.exists()) return false;
        // The freedesktop file-manager interface selects the file; without a file manager on
        // the session bus the folder opens instead.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString()} << QString();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(file.isDir() ? file.absoluteFilePath() : file.absolutePath()));
    }
};

}  // namespace

Desktop& Desktop::system() {
    static SystemDesktop desktop;
    return desktop;
}

}  // namespace pelmora
