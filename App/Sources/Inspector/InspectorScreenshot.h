// InspectorScreenshot: the group "Screenshot" of the overview tab, with the rendered image of
// the selected row read back from the crawl's screenshot folder (file name from the row's URL
// hash). The image is read and decoded on a worker thread, even while the group is closed; a
// result that arrives for an earlier hash is dropped, so quick row changes end on the current
// row's image or note. Missing and undecodable files both show the note.
//
// GUI thread only; the desktop seam outlives the card.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QStackedLayout;

namespace pelmora {

class Desktop;
class InspectorGroup;

class InspectorScreenshot : public QWidget {
    Q_OBJECT

public:
    // Reads and decodes one file; runs on a worker thread; nothing for an unusable file.
    using ImageReader = std::function<std::optional<QImage>(const QString& path)>;
    static ImageReader fileReader();

    static inline const QString expandedKey = QStringLiteral("org.pelmora.Inspector.screenshot.expanded");
    static inline const QString missingNote =
        QStringLiteral("Für diese Zeile liegt kein Bild vor — sie wurde vermutlich nicht gerendert.");

    InspectorScreenshot(QString directory, std::uint64_t urlHash, Desktop& desktop,
                        ImageReader reader = fileReader(), QWidget* parent = nullptr);
    ~InspectorScreenshot() override;

    // Another row: its image is loaded, a running read of the previous one is ignored.
    void setUrlHash(std::uint64_t urlHash);
    std::uint64_t urlHash() const noexcept { return urlHash_; }
    QString filePath() const;

    const QImage& image() const noexcept { return image_; }
    bool isMissing() const noexcept { return missing_; }
    bool isLoading() const noexcept { return loading_; }

    InspectorGroup* group() const noexcept { return group_; }
    QLabel* imageLabel() const noexcept { return imageLabel_; }
    QLabel* noteLabel() const noexcept { return note_; }
    QAbstractButton* revealButton() const noexcept { return reveal_; }

signals:
    // After the current hash's load has ended (image or note).
    void loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void finish(std::uint64_t hash, std::optional<QImage> image);
    void showState();
    void scaleImage();

    QString directory_;
    std::uint64_t urlHash_;
    Desktop& desktop_;
    ImageReader reader_;
    QImage image_;
    bool missing_ = false;
    bool loading_ = false;

    InspectorGroup* group_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    QWidget* imagePage_ = nullptr;
    QLabel* imageLabel_ = nullptr;
    QAbstractButton* reveal_ = nullptr;
    QLabel* note_ = nullptr;
    QWidget* progress_ = nullptr;
};

}  // namespace pelmora
