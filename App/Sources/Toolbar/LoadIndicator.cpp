/*
 * Lays out a memory and a processor reading in one row with a thin line between them. The
 * constructor creates both child widgets once, and later updates only hand new text to them.
 */
#include <Toolbar/LoadIndicator.h>

#include <QFrame>
#include <QHBoxLayout>

#include <Toolbar/Lastwert.h>

namespace pelmora {

LoadIndicator::LoadIndicator(const QString& memoryText, const QString& cpuText, QWidget* parent) : QWidget(parent) {
    // Never squeezed by the toolbar: a clipped number would be worse than a moved
    // one.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    memory_ = new Lastwert(QStringLiteral("RAM"), memoryText, QStringLiteral("1024 MB"), this);
    memory_->setObjectName(QStringLiteral("ram"));
    memory_->setToolTip(memoryHelp);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    // Plain draws the line in the foreground colour, without the shading of a raised or sunken
    // frame.
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(11);

    cpu_ = new Lastwert(QStringLiteral("CPU"), cpuText, QStringLiteral("888 %"), this);
    cpu_->setObjectName(QStringLiteral("cpu"));
    cpu_->setToolTip(cpuHelp);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 8, 0);
    // The spacing falls on both sides of the divider, so the two readings stand 20 pixels plus the
    // line apart.
    row->setSpacing(10);
    row->addWidget(memory_, 0, Qt::AlignVCenter);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    row->addWidget(cpu_, 0, Qt::AlignVCenter);
}

// No unit is added here, so the text must already carry it.
void LoadIndicator::setMemoryText(const QString& text) { memory_->setWert(text); }

void LoadIndicator::setCpuText(const QString& text) { cpu_->setWert(text); }

}  // namespace pelmora
