// The drawing checks: a view drawn offscreen into an image whose samples must show colour where
// bars, nodes and lines belong.
#include <UICheck/UICheck.h>

#include <QColor>
#include <QVBoxLayout>
#include <QWidget>

#include <Overview/OverviewCharts.h>
#include <UICheck/UICheckIntern.h>

namespace pelmora {

namespace {

// Near-white does not count: anti-aliased edges of a white background stay above it.
bool gefaerbt(QRgb pixel) {
    constexpr double grenze = 0.9 * 255;
    return qRed(pixel) < grenze || qGreen(pixel) < grenze || qBlue(pixel) < grenze;
}

const QSize tiefenRahmen(480, 150);

}  // namespace

QImage UICheck::zeichne(std::unique_ptr<QWidget> ansicht, QSize groesse) {
    if (ansicht == nullptr || groesse.isEmpty()) return {};
    const std::unique_ptr<QWidget> host = uicheck::gastgeber();
    auto* rahmen = new QVBoxLayout(host.get());
    rahmen->setContentsMargins(0, 0, 0, 0);
    rahmen->addWidget(ansicht.release());  // the whole frame, centred where the view is smaller
    host->resize(groesse);
    rahmen->activate();

    QImage bild(groesse, QImage::Format_ARGB32);
    if (bild.isNull()) return {};  // the memory for it was refused
    bild.fill(Qt::white);
    host->render(&bild);
    return bild;
}

UICheck::Pixelzahl UICheck::zaehle(const QImage& bild, int ersteZeile, int zeilenschritt) {
    Pixelzahl zahl;
    for (int y = ersteZeile; y < bild.height(); y += zeilenschritt) {
        for (int x = 0; x < bild.width(); x += 2) {
            ++zahl.geprueft;
            if (gefaerbt(bild.pixel(x, y))) ++zahl.gefaerbt;
        }
    }
    return zahl;
}

std::vector<OverviewStats::DepthBin> UICheck::tiefenFaecher() {
    return {{0, 100}, {1, 200}, {2, 300}, {3, 400}, {4, 500}};
}

std::unique_ptr<QWidget> UICheck::tiefendiagramm() {
    auto chart = std::make_unique<DepthChart>();
    chart->setBins(tiefenFaecher());
    return chart;
}

UICheck::Failures UICheck::pruefeTiefendiagrammZeichnet(const Ansicht& ansicht) {
    const QImage bild = zeichne(ansicht(), tiefenRahmen);
    if (bild.isNull()) return {QStringLiteral("Tiefendiagramm: kein Bitmap-Kontext — der Lauf kann nichts sagen")};

    // The lower half holds the bars; the counts above them and the axis titles do not count.
    const Pixelzahl zahl = zaehle(bild, bild.height() / 2, 1);
    if (zahl.gefaerbt * 100 < zahl.geprueft * 5) {
        return {QStringLiteral("Tiefendiagramm: nur %1 von %2 geprüften Pixeln sind gefärbt — die Balken fehlen, wie "
                               "schon einmal bei der numerischen X-Achse")
                    .arg(zahl.gefaerbt)
                    .arg(zahl.geprueft)};
    }
    log(QStringLiteral("Tiefendiagramm: %1 von %2 Pixeln der unteren Hälfte gefärbt — die Balken werden gezeichnet")
            .arg(zahl.gefaerbt)
            .arg(zahl.geprueft));
    return {};
}

}  // namespace pelmora
