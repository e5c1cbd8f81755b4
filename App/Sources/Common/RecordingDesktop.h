// RecordingDesktop: a Desktop that only records what the interface handed it, in order, for
// tests and for check modes that must not touch the user's session.
#pragma once

#include <QString>
#include <QUrl>

#include <vector>

#include <Common/Desktop.h>

namespace pelmora {

class RecordingDesktop final : public Desktop {
public:
    void copyText(const QString& text) override { copied.push_back(text); }
    bool openAddress(const QUrl& address) override {
        opened.push_back(address);
        return true;
    }
    bool revealFile(const QString& path) override {
        revealed.push_back(path);
        return true;
    }

    // What the clipboard would hold now: the last copied text, or nothing yet.
    QString clipboard() const { return copied.empty() ? QString() : copied.back(); }

    std::vector<QString> copied;
    std::vector<QUrl> opened;
    std::vector<QString> revealed;
};

}  // namespace pelmora
