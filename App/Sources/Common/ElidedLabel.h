// ElidedLabel: one line of plain text that is cut (with "…") where it does not fit, instead of
// widening its column: host names and paths of a crawl can be of any length. The whole text
// stays available (`fullText`); a tooltip, if any, is the owner's.
//
// GUI thread only.
#pragma once

#include <QLabel>
#include <QString>

namespace pelmora {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    const QString& fullText() const noexcept { return full_; }
    void setFullText(const QString& text);
    bool isElided() const { return text() != full_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString full_;
    Qt::TextElideMode mode_;
};

}  // namespace pelmora
