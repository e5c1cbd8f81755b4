// The toolbar's load display: the memory the application holds and its
// processor share, as two Lastwert values ("RAM" with room for "1024 MB", "CPU"
// with room for "888 %") split by a short divider. It only shows the texts it
// is given; the window samples them once a second. No thresholds: every value
// is drawn alike.
//
// GUI thread only.
#pragma once

#include <QWidget>

namespace pelmora {

class Lastwert;

class LoadIndicator : public QWidget {
    Q_OBJECT

public:
    static inline const QString memoryHelp = QStringLiteral("Arbeitsspeicher, den Pelmora gerade belegt");
    static inline const QString cpuHelp = QStringLiteral(
        "Rechenlast von Pelmora. 100 % entspricht einem voll "
        "ausgelasteten Kern — wie in der Systemüberwachung.");

    LoadIndicator(const QString& memoryText, const QString& cpuText, QWidget* parent = nullptr);

    void setMemoryText(const QString& text);
    void setCpuText(const QString& text);
    Lastwert* memory() const noexcept { return memory_; }
    Lastwert* cpu() const noexcept { return cpu_; }

private:
    Lastwert* memory_ = nullptr;
    Lastwert* cpu_ = nullptr;
};

}  // namespace pelmora
