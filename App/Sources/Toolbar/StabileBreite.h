// StabileBreite: a value text that reserves the width of the widest value it
// has shown, so the toolbar around it never moves as the value changes. It
// starts with the width of a placeholder (a sample of the widest value
// expected); a later value with more user-perceived characters than the widest
// so far becomes the new widest; the width never shrinks while the widget
// lives. The text sits at the leading edge of the reserved width.
//
// GUI thread only.
#pragma once

#include <QLabel>
#include <QString>

namespace pelmora {

class StabileBreite : public QLabel {
    Q_OBJECT

public:
    StabileBreite(const QString& wert, const QString& platzhalter, QWidget* parent = nullptr);

    const QString& wert() const noexcept { return wert_; }
    const QString& breitester() const noexcept { return breitester_; }
    void setWert(const QString& wert);

    // Wide enough for the widest value seen and for the value shown.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QString wert_;
    QString breitester_;
};

}  // namespace pelmora
