/*
 * Loads one file and puts it on one of three stacked panes: a painted picture, a scrolling column
 * of PDF pages, or plain text. showItem drops the old pages, reads the bytes, lets the extension
 * pick a decoder and falls back to showText when that decoder returns false. The show methods
 * empty the pane they replace, then switch stack_ and set kind_, which text() relies on. The
 * widgets belong to Qt's parent tree; the members merely point at them.
 */
#include <System/QuickLookWindow.h>

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <System/PDFPageImages.h>

namespace pelmora {

namespace {

// The controller never writes more than its body cap; a file that grew past it is not ours.
constexpr qsizetype maxItemBytes = 8'388'608;

// A file that cannot be opened gives an empty array, so the window ends up with blank text; a read
// error midway keeps what came before it.
QByteArray readItem(const std::string& path) {
    QByteArray bytes;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return bytes;
    char buffer[65536];
    while (bytes.size() < maxItemBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Clips the last chunk so the result stops exactly at the cap: with 8'388'000 bytes held,
        // only 608 more are taken.
        bytes.append(buffer, std::min<qsizetype>(n, maxItemBytes - bytes.size()));
    }
    (void)::close(fd);
    return bytes;
}

// The part after the last dot of the last path component, so a dot in a folder name does not
// count. "a.tar.gz" gives "gz"; "seite" and ".png" give nothing, the latter because a leading dot
// marks a hidden file.
std::string_view extensionOf(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// `lower` must already be lower case. Only ASCII letters are folded, independent of the locale,
// and texts of different length never match.
bool equalsLower(std::string_view text, std::string_view lower) {
    return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

}  // namespace

// An image or an SVG drawing, scaled to fit the pane with its proportions kept, centred.
class QuickLookWindow::ImagePane : public QWidget {
public:
    using QWidget::QWidget;

    void setImage(QImage image) {
        svg_.reset();
        image_ = std::move(image);
        update();
    }
    // Image and drawing exclude each other: either setter drops the other's content, because
    // paintEvent prefers svg_ whenever it is set.
    void setSVG(std::unique_ptr<QSvgRenderer> svg) {
        image_ = QImage();
        svg_ = std::move(svg);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSizeF natural = svg_ ? QSizeF(svg_->defaultSize()) : QSizeF(image_.size());
        // Nothing to show, as after setImage(QImage()); an empty size has no proportions to scale
        // by.
        if (natural.isEmpty()) return;
        // Smaller pictures are enlarged too. A 1600x600 image in an 800x600 pane becomes 800x300
        // and is drawn from y = 150.
        const QSizeF fitted = natural.scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        if (svg_) {
            svg_->render(&painter, target);
        } else {
            painter.drawImage(target, image_);
        }
    }

private:
    QImage image_;
    std::unique_ptr<QSvgRenderer> svg_;
};

void QuickLookWindow::keyPressEvent(QKeyEvent* event) {
    // Escape with a modifier held goes on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QuickLookWindow::QuickLookWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    // A preview left open must not keep the application running after its last main window.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(800, 600);

    // Pages: image or drawing, PDF pages, text.
    stack_ = new QStackedWidget(this);
    imagePane_ = new ImagePane(stack_);
    stack_->addWidget(imagePane_);

    pagesArea_ = new QScrollArea(stack_);
    // Lets the content widget grow and shrink with its layout as page labels are added and removed
    // later.
    pagesArea_->setWidgetResizable(true);
    auto* pagesContent = new QWidget(pagesArea_);
    pagesLayout_ = new QVBoxLayout(pagesContent);
    pagesLayout_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    pagesLayout_->setSpacing(12);
    pagesArea_->setWidget(pagesContent);
    stack_->addWidget(pagesArea_);

    textView_ = new QPlainTextEdit(stack_);
    textView_->setReadOnly(true);
    textView_->setUndoRedoEnabled(false);
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    stack_->addWidget(textView_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
}

QuickLookWindow::~QuickLookWindow() = default;

QuickLookWindow::Kind QuickLookWindow::kindFor(std::string_view fileName) {
    const std::string_view extension = extensionOf(fileName);
    for (const std::string_view image : {"png", "jpg", "jpeg", "gif", "webp"}) {
        if (equalsLower(extension, image)) return Kind::image;
    }
    if (equalsLower(extension, "svg")) return Kind::svg;
    if (equalsLower(extension, "pdf")) return Kind::pdf;
    return Kind::text;
}

QString QuickLookWindow::text() const {
    return kind_ == Kind::text ? textView_->toPlainText() : QString();
}

void QuickLookWindow::showItem(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    setWindowTitle(QFile::decodeName(QByteArray::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1))));
    // Must run for every item, not just PDFs: the show methods leave old labels alone, and
    // pageCount() counts them.
    clearPages();
    // Read even for a PDF, which is rendered from its path, because the text fallback needs the
    // bytes.
    const QByteArray bytes = readItem(path);
    bool shown = false;
    switch (kindFor(path)) {
    case Kind::image: shown = showImage(bytes); break;
    case Kind::svg: shown = showSVG(bytes); break;
    case Kind::pdf: shown = showPDF(path); break;
    case Kind::text: break;
    }
    // A body that is not what its name says (an HTML error page named report.pdf) is read as text.
    if (!shown) showText(bytes);
}

void QuickLookWindow::showText(const QByteArray& bytes) {
    imagePane_->setImage(QImage());
    // Invalid UTF-8 becomes U+FFFD; plain text only, so markup shows as its source.
    textView_->setPlainText(QString::fromUtf8(bytes));
    stack_->setCurrentWidget(textView_);
    kind_ = Kind::text;
}

// Like showSVG and showPDF, returns false before touching any pane, so showText can take over
// cleanly.
bool QuickLookWindow::showImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    // The format comes from the bytes, not the name; the reader's allocation limit stays on.
    QImageReader reader(&buffer);
    // Applies the orientation stored in the image, so a photo taken sideways appears upright.
    reader.setAutoTransform(true);
    // Reads a single frame, so an animated GIF shows as a still picture.
    QImage image = reader.read();
    if (image.isNull()) return false;
    textView_->clear();
    imagePane_->setImage(std::move(image));
    stack_->setCurrentWidget(imagePane_);
    kind_ = Kind::image;
    return true;
}

bool QuickLookWindow::showSVG(const QByteArray& bytes) {
    auto svg = std::make_unique<QSvgRenderer>(bytes);
    // A drawing without a usable default size could not be scaled by paintEvent and would leave
    // the pane blank, so it is shown as source.
    if (!svg->isValid() || svg->defaultSize().isEmpty()) return false;
    textView_->clear();
    imagePane_->setSVG(std::move(svg));
    stack_->setCurrentWidget(imagePane_);
    kind_ = Kind::svg;
    return true;
}

bool QuickLookWindow::showPDF(const std::string& path) {
    std::vector<QImage> pages = PDFPageImages::render(path);
    if (pages.empty()) return false;
    textView_->clear();
    imagePane_->setImage(QImage());
    for (QImage& page : pages) {
        // The parent widget owns the label; pageLabels_ keeps a plain pointer in page order for
        // clearPages.
        auto* label = new QLabel(pagesLayout_->parentWidget());
        label->setPixmap(QPixmap::fromImage(std::move(page)));
        pagesLayout_->addWidget(label);
        pageLabels_.push_back(label);
    }
    stack_->setCurrentWidget(pagesArea_);
    kind_ = Kind::pdf;
    return true;
}

void QuickLookWindow::clearPages() {
    for (QLabel* label : pageLabels_) {
        pagesLayout_->removeWidget(label);
        // Deleting a label also detaches it from its parent, so it is not freed twice; the
        // pointers left in pageLabels_ dangle until the clear below.
        delete label;
    }
    pageLabels_.clear();
}

}  // namespace pelmora
