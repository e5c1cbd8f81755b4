/*
 * Reads an image file on a worker thread and shows one of three pages: image, note or progress.
 * load() clears the state and starts the read, finish() takes the result back on the GUI thread,
 * and showState() picks the page from image_ and missing_. The current hash names the file and
 * also decides whether a finished read still counts.
 */
#include <Inspector/InspectorScreenshot.h>

#include <QDir>
#include <QFutureWatcher>
#include <QImageReader>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <TesselEngine/CrawlWorker.h>

#include <Common/Desktop.h>
#include <Common/ToneColor.h>
#include <Inspector/InspectorChrome.h>
#include <Inspector/InspectorGroup.h>
#include <Common/ChromeText.h>

namespace pelmora {

// A null image from the reader becomes an empty optional, whether the file was absent or could not
// be decoded. The lambda captures nothing and makes its own QImageReader per call, so parallel
// reads share no state.
InspectorScreenshot::ImageReader InspectorScreenshot::fileReader() {
    return [](const QString& path) -> std::optional<QImage> {
        QImageReader reader(path);
        QImage image = reader.read();
        if (image.isNull()) return std::nullopt;
        return image;
    };
}

InspectorScreenshot::InspectorScreenshot(QString directory, std::uint64_t urlHash, Desktop& desktop, ImageReader reader,
                                         QWidget* parent)
    : QWidget(parent), directory_(std::move(directory)), urlHash_(urlHash), desktop_(desktop),
      reader_(std::move(reader)) {
    auto* content = new QWidget;
    pages_ = new QStackedLayout(content);

    imagePage_ = new QWidget(content);
    auto* imageColumn = new QVBoxLayout(imagePage_);
    imageColumn->setContentsMargins(0, 0, 0, 0);
    imageColumn->setSpacing(4);
    imageLabel_ = new QLabel(imagePage_);
    imageLabel_->setObjectName(QStringLiteral("screenshotImage"));
    imageLabel_->setMinimumWidth(1);
    // Ignoring the pixmap's width lets the card become narrower again; otherwise the scaled image
    // would hold it at its present width.
    imageLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    imageLabel_->setStyleSheet(
        QStringLiteral("#screenshotImage { border: 1px solid %1; }").arg(toneColor(Tone::quaternary, palette()).name()));
    imageColumn->addWidget(imageLabel_);
    QPushButton* reveal = inspector::linkButton(QStringLiteral("Im Dateimanager zeigen"), imagePage_);
    // The path is worked out on the click, so it follows a later setUrlHash.
    connect(reveal, &QPushButton::clicked, this, [this] { desktop_.revealFile(filePath()); });
    reveal_ = reveal;
    imageColumn->addWidget(reveal_, 0, Qt::AlignLeft);
    pages_->addWidget(imagePage_);

    note_ = chrome::captionLabel(missingNote, Tone::secondary, content, "screenshotNote");
    note_->setWordWrap(true);
    pages_->addWidget(note_);

    progress_ = inspector::busyIndicator(content, "screenshotProgress");
    pages_->addWidget(progress_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    group_ = new InspectorGroup(QStringLiteral("Screenshot"), std::nullopt, toneColor(Tone::secondary, palette()),
                                content, expandedKey, false, this);
    column->addWidget(group_);
    // Has to come last, as it switches pages at once and needs them all to exist.
    load();
}

InspectorScreenshot::~InspectorScreenshot() = default;

QString InspectorScreenshot::filePath() const {
    return QDir(directory_).filePath(QString::fromStdString(tessel::engine::ScreenshotNaming::fileName(urlHash_)));
}

// The same hash again does not reread the file.
void InspectorScreenshot::setUrlHash(std::uint64_t urlHash) {
    if (urlHash == urlHash_) return;
    urlHash_ = urlHash;
    load();
}

void InspectorScreenshot::load() {
    image_ = QImage();
    missing_ = false;
    loading_ = true;
    showState();
    // The watcher dies with the card, so a read that ends later reaches nobody; the hash tag
    // drops a read that ends after the card moved on to another row.
    auto* watcher = new QFutureWatcher<std::optional<QImage>>(this);
    const std::uint64_t hash = urlHash_;
    // Connected before setFuture, so that even a read that ends at once is reported.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, hash] {
        finish(hash, watcher->result());
        watcher->deleteLater();
    });
    // The reader and the path are copied into the task, so the worker thread touches no member of
    // the widget.
    watcher->setFuture(QtConcurrent::run([reader = reader_, path = filePath()] { return reader(path); }));
}

// A stale result returns before anything changes and without loaded(), since the load for the
// newer hash reports for itself.
void InspectorScreenshot::finish(std::uint64_t hash, std::optional<QImage> image) {
    if (hash != urlHash_) return;
    loading_ = false;
    missing_ = !image || image->isNull();
    image_ = missing_ ? QImage() : std::move(*image);
    showState();
    emit loaded();
}

// Neither an image nor missing_ means that a read is still running.
void InspectorScreenshot::showState() {
    if (!image_.isNull()) {
        pages_->setCurrentWidget(imagePage_);
        scaleImage();
    } else if (missing_) {
        pages_->setCurrentWidget(note_);
    } else {
        pages_->setCurrentWidget(progress_);
    }
}

void InspectorScreenshot::scaleImage() {
    if (image_.isNull()) {
        imageLabel_->clear();
        return;
    }
    // The 2 leaves room for the border of 1 on the left and right: a page 300 wide gets an image
    // 298 wide. Scaling starts from the stored image, so repeated resizes do not add up their
    // losses.
    const int width = std::max(1, imagePage_->width() - 2);
    imageLabel_->setPixmap(QPixmap::fromImage(image_.scaledToWidth(width, Qt::SmoothTransformation)));
}

void InspectorScreenshot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scaleImage();
}

}  // namespace pelmora
