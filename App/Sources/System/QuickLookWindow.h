// QuickLookWindow: the preview window of one QuickLookController, showing one file as its only
// item. The kind follows the file's extension: images through Qt's image readers, SVG through
// QtSvg (both scaled to fit), PDF pages rendered by poppler and scrollable, everything else
// (HTML, XML, JSON, CSS, JavaScript, text, unknown) as plain text.
//
// The file holds a fetched site's body, so nothing in it is ever run or loaded further: markup
// is shown as its source text, never rendered; a file that does not decode as its extension
// claims is shown as text too. GUI thread only.
#pragma once

#include <QImage>
#include <QWidget>

#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace pelmora {

class QuickLookWindow : public QWidget {
    Q_OBJECT

public:
    enum class Kind { image, svg, pdf, text };

    explicit QuickLookWindow(QWidget* parent = nullptr);
    ~QuickLookWindow() override;

    // Replaces the shown item by the file at `path` (bytes, as the file system names it).
    void showItem(const std::string& path);

    // What the window shows now.
    Kind kind() const noexcept { return kind_; }
    // The kind a file name asks for, by its extension (any case).
    static Kind kindFor(std::string_view fileName);

    // The text shown for text kinds (empty otherwise).
    QString text() const;
    // The number of PDF pages shown.
    int pageCount() const noexcept { return static_cast<int>(pageLabels_.size()); }

protected:
    // Escape closes the preview, as it does any preview window.
    void keyPressEvent(QKeyEvent* event) override;

private:
    class ImagePane;

    void showText(const QByteArray& bytes);
    bool showImage(const QByteArray& bytes);
    bool showSVG(const QByteArray& bytes);
    bool showPDF(const std::string& path);
    void clearPages();

    Kind kind_ = Kind::text;
    QStackedWidget* stack_ = nullptr;
    ImagePane* imagePane_ = nullptr;
    QScrollArea* pagesArea_ = nullptr;
    QVBoxLayout* pagesLayout_ = nullptr;
    std::vector<QLabel*> pageLabels_;
    QPlainTextEdit* textView_ = nullptr;
};

}  // namespace pelmora
