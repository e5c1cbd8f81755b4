// Lastwert: one value of the toolbar's load display: a small label ("RAM",
// "CPU") and the value in a StabileBreite, so a changing number never changes
// the toolbar's layout.
//
// GUI thread only.
#pragma once

#include <QWidget>

class QLabel;

namespace pelmora {

class StabileBreite;

class Lastwert : public QWidget {
    Q_OBJECT

public:
    Lastwert(const QString& beschriftung, const QString& wert, const QString& platzhalter, QWidget* parent = nullptr);

    void setWert(const QString& wert);
    QString wert() const;
    QLabel* beschriftungLabel() const noexcept { return beschriftung_; }
    StabileBreite* wertLabel() const noexcept { return wert_; }

private:
    QLabel* beschriftung_ = nullptr;
    StabileBreite* wert_ = nullptr;
};

}  // namespace pelmora
