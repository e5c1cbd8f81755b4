#include <MapView/Linienebene.h>

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <thread>

namespace pelmora {

namespace {

// The painter every line is drawn with: antialiased, each line's pixels taking its colour.
void beginne(QPainter& ebene) {
    ebene.setRenderHint(QPainter::Antialiasing);
    ebene.setCompositionMode(QPainter::CompositionMode_Source);
}

// Rows handed out at a time: threads take the next rows when done, so one thread held up on a
// busy machine delays the layer by at most this many rows.
constexpr int zeilenJeStueck = 16;

// A line in pixels, prepared once for every row. Along the line t runs from p1 towards p2,
// across it d to the left; the line covers t in [-halb, ende] (square caps) and |d| <= halb.
struct Form {
    double x1 = 0;
    double y1 = 0;
    double ux = 1;
    double uy = 0;
    double laenge = 0;
    double halb = 0;
    double ende = 0;
    // 1 / ux and 1 / uy, 0 where the line runs (almost) along an axis.
    double proUx = 0;
    double proUy = 0;
    // Dashes: `an` on from every multiple of `periode` below the length; none when `an` is 0.
    double an = 0;
    double periode = 0;
    double proPeriode = 0;
    double strich = 0;  // a dash's extent with its caps
    std::int64_t striche = 0;
    int ersteZeile = 0;
    int letzteZeile = -1;
    QRgb farbe = 0;
};

// The length of [a0, a1] within [b0, b1].
inline double ueberdeckt(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// A coordinate for an int conversion: far outside the image is as good as just outside.
inline double begrenzt(double wert, double grenze) { return std::clamp(wert, -2.0, grenze + 2); }

// floor and ceil without a call into the maths library (the build's baseline instruction set
// has no rounding instruction), for values far within the range of int64: coordinates are
// limited to `weitesteKoordinate` and rows and columns clamped to the image.
inline std::int64_t abgerundet(double wert) {
    const auto ganz = static_cast<std::int64_t>(wert);
    return ganz - static_cast<std::int64_t>(static_cast<double>(ganz) > wert);
}
inline std::int64_t aufgerundet(double wert) {
    const auto ganz = static_cast<std::int64_t>(wert);
    return ganz + static_cast<std::int64_t>(static_cast<double>(ganz) < wert);
}

// No line of a map reaches this many pixels from the layer's corner; one that does (a layout
// gone wrong) is left out rather than overflow the pixel arithmetic.
constexpr double weitesteKoordinate = 1e7;

std::vector<Form> formen(const std::vector<Linienebene::Strich>& striche, double ratio, int hoehe) {
    std::vector<Form> result;
    result.reserve(striche.size());
    for (const Linienebene::Strich& strich : striche) {
        const QLineF linie(strich.linie.p1() * ratio, strich.linie.p2() * ratio);
        const double breite = strich.breite * ratio;
        const auto nah = [](double wert) { return std::abs(wert) <= weitesteKoordinate; };  // false for NaN
        if (!nah(linie.x1()) || !nah(linie.y1()) || !nah(linie.x2()) || !nah(linie.y2()) || !nah(breite) ||
            !(breite > 0)) {
            continue;
        }
        Form form;
        form.x1 = linie.x1();
        form.y1 = linie.y1();
        form.laenge = std::hypot(linie.dx(), linie.dy());
        // A line of no length is a square of its width, as a square cap draws it.
        if (form.laenge > 0) {
            form.ux = linie.dx() / form.laenge;
            form.uy = linie.dy() / form.laenge;
        }
        if (std::abs(form.ux) >= 1e-12) form.proUx = 1 / form.ux;
        if (std::abs(form.uy) >= 1e-12) form.proUy = 1 / form.uy;
        form.halb = breite / 2;
        form.ende = form.laenge + form.halb;
        const double an = strich.an * ratio;
        const double periode = (strich.an + std::max(strich.aus, 0.0)) * ratio;
        // A pattern finer than a pixel would cost a loop per pixel and show as a fainter line:
        // the line is drawn solid.
        if (an > 0 && periode >= 1 && periode <= weitesteKoordinate && form.laenge > 0) {
            form.an = an;
            form.periode = periode;
            form.proPeriode = 1 / periode;
            form.strich = an + breite;
            form.striche = aufgerundet(std::min(form.laenge / periode, weitesteKoordinate));
            const double letzter = static_cast<double>(form.striche - 1) * periode;
            form.ende = std::min(letzter + an, form.laenge) + form.halb;
        }
        // The rows whose centres lie less than half a pixel beyond the line's rectangle.
        const double anfangY = (-form.halb - 0.5) * form.uy;
        const double endeY = (form.ende + 0.5) * form.uy;
        const double quer = (form.halb + 0.5) * std::abs(form.ux);
        const double minY = form.y1 + std::min(anfangY, endeY) - quer;
        const double maxY = form.y1 + std::max(anfangY, endeY) + quer;
        form.ersteZeile = static_cast<int>(abgerundet(begrenzt(minY - 0.5, hoehe)));
        form.letzteZeile = static_cast<int>(aufgerundet(begrenzt(maxY - 0.5, hoehe)));
        form.farbe = strich.farbe;
        result.push_back(form);
    }
    return result;
}

// How much of the pixel's extent along the line, [t - 0.5, t + 0.5], the dashes cover, for
// the pixels near a dash's end.
[[gnu::noinline]] double strichAnteil(const Form& form, double t) {
    const double von = t - 0.5;
    const double bis = t + 0.5;
    const std::int64_t erster = std::max<std::int64_t>(0, aufgerundet((von - form.an - form.halb) * form.proPeriode));
    const std::int64_t letzter = std::min(form.striche - 1, abgerundet((bis + form.halb) * form.proPeriode));
    // Dashes are in order and their ends never go back: each adds what lies beyond the last.
    double anteil = 0;
    double erreicht = von;
    for (std::int64_t i = erster; i <= letzter; ++i) {
        const double anfang = static_cast<double>(i) * form.periode;
        const double start = std::max(anfang - form.halb, erreicht);
        const double ende = std::min(std::min(anfang + form.an, form.laenge) + form.halb, bis);
        if (ende > start) {
            anteil += ende - start;
            erreicht = ende;
        }
    }
    return anteil;
}

// How much of the pixel's extent along the line the line covers, its centre at t.
[[gnu::always_inline]] inline double laengsAnteil(const Form& form, double t) {
    if (form.an <= 0) return ueberdeckt(t - 0.5, t + 0.5, -form.halb, form.ende);
    // Most pixels lie wholly within one dash or wholly within a gap: measured from where dash
    // k begins (its cap included), the dash takes `strich`, the gap the rest of the period.
    const double abStrich = t + form.halb;
    const std::int64_t k = abgerundet(abStrich * form.proPeriode);
    if (k >= 0 && k < form.striche - 1) {
        const double phase = abStrich - static_cast<double>(k) * form.periode;
        if (phase >= 0.5 && phase <= form.strich - 0.5) return 1;
        if (phase >= form.strich + 0.5 && phase <= form.periode - 0.5) return 0;
    }
    return strichAnteil(form, t);
}

// `farbe` at `anteil` of 255 over `unten`, both premultiplied: the colour each channel takes
// where a line covers part of a pixel.
inline QRgb gemischt(QRgb farbe, std::uint32_t anteil, QRgb unten) {
    const std::uint32_t rest = 255 - anteil;
    std::uint32_t rb = (farbe & 0xff00ffU) * anteil + (unten & 0xff00ffU) * rest;
    rb = ((rb + ((rb >> 8) & 0xff00ffU) + 0x800080U) >> 8) & 0xff00ffU;
    std::uint32_t ag = ((farbe >> 8) & 0xff00ffU) * anteil + ((unten >> 8) & 0xff00ffU) * rest;
    ag = (ag + ((ag >> 8) & 0xff00ffU) + 0x800080U) & 0xff00ff00U;
    return ag | rb;
}

// `farbe` at `anteil` (0 to 1) over the pixel.
[[gnu::always_inline]] inline void decke(QRgb& pixel, QRgb farbe, double anteil) {
    const auto stufe = static_cast<std::uint32_t>(std::min(anteil, 1.0) * 255 + 0.5);
    if (stufe == 0) return;
    pixel = stufe == 255 ? farbe : gemischt(farbe, stufe, pixel);
}

// A pixel near the line's edge: its centre lies dx to the right of x1 in a row whose centre
// lies at t = laengs0, d = quer0 at x1.
[[gnu::always_inline]] inline void deckeAmRand(QRgb& pixel, const Form& form, double dx, double laengs0, double quer0) {
    const double d = quer0 - dx * form.uy;
    const double quer = ueberdeckt(d - 0.5, d + 0.5, -form.halb, form.halb);
    if (quer > 0) decke(pixel, form.farbe, quer * laengsAnteil(form, laengs0 + dx * form.ux));
}

// The pixel centres x (relative to x1) where wert0 + x / proSteigung lies within [unten, oben],
// narrowing [von, bis]; proSteigung 0 stands for no slope.
inline void schneide(double& von, double& bis, double proSteigung, double wert0, double unten, double oben) {
    if (proSteigung == 0) {
        if (wert0 < unten || wert0 > oben) bis = von - 1;
        return;
    }
    double a = (unten - wert0) * proSteigung;
    double b = (oben - wert0) * proSteigung;
    if (a > b) std::swap(a, b);
    von = std::max(von, a);
    bis = std::min(bis, b);
}

// The pixels [von, bis] of a row wholly inside a dashed line across it. Along the row, the
// phase within the dash period moves by ux (at most 1, a period at least 1) from pixel to
// pixel; it is carried along the row only. Most pixels lie wholly within a dash or a gap.
void strichInnen(QRgb* zeile, int von, int bis, const Form& form, double laengs0) {
    const double abStrich = laengs0 + (von + 0.5 - form.x1) * form.ux + form.halb;
    std::int64_t k = abgerundet(abStrich * form.proPeriode);
    double phase = abStrich - static_cast<double>(k) * form.periode;
    for (int x = von; x <= bis; ++x) {
        const bool ganzerStrich = k >= 0 && k < form.striche - 1;
        if (ganzerStrich && phase >= 0.5 && phase <= form.strich - 0.5) {
            zeile[x] = form.farbe;
        } else if (!(ganzerStrich && phase >= form.strich + 0.5 && phase <= form.periode - 0.5)) {
            decke(zeile[x], form.farbe, strichAnteil(form, laengs0 + (x + 0.5 - form.x1) * form.ux));
        }
        phase += form.ux;
        if (phase >= form.periode) {
            phase -= form.periode;
            ++k;
        } else if (phase < 0) {
            phase += form.periode;
            --k;
        }
    }
}

// One row of one line. Each pixel's share is computed from the row, the pixel and the line
// alone, never carried over from another row, so a row comes out the same whichever thread
// draws it.
[[gnu::always_inline]] inline void rastereZeile(QRgb* zeile, int breite, int y, const Form& form) {
    const double dy = y + 0.5 - form.y1;
    const double laengs0 = dy * form.uy;  // t at x = x1
    const double quer0 = dy * form.ux;    // d at x = x1
    // The pixels the line may touch: centres less than half a pixel beyond its rectangle.
    double von = -1e12;
    double bis = 1e12;
    schneide(von, bis, form.proUx, laengs0, -form.halb - 0.5, form.ende + 0.5);
    schneide(von, bis, -form.proUy, quer0, -form.halb - 0.5, form.halb + 0.5);
    if (!(von < bis)) return;
    const int erstes = std::max(0, static_cast<int>(abgerundet(begrenzt(form.x1 + von - 0.5, breite))));
    const int letztes = std::min(breite - 1, static_cast<int>(aufgerundet(begrenzt(form.x1 + bis - 0.5, breite))));
    // The pixels wholly inside the line across it (and, for a solid line, along it): a solid
    // line covers them in full. A pixel a rounding error puts on the other side lies where the
    // line covers it within a level of the whole.
    int innenVon = letztes + 1;
    int innenBis = letztes;
    if (form.halb >= 0.5) {
        double iv = -1e12;
        double ib = 1e12;
        schneide(iv, ib, -form.proUy, quer0, -form.halb + 0.5, form.halb - 0.5);
        if (form.an <= 0) schneide(iv, ib, form.proUx, laengs0, -form.halb + 0.5, form.ende - 0.5);
        if (iv <= ib) {
            innenVon = std::max(erstes, static_cast<int>(aufgerundet(begrenzt(form.x1 + iv - 0.5, breite))));
            innenBis = std::min(letztes, static_cast<int>(abgerundet(begrenzt(form.x1 + ib - 0.5, breite))));
            if (innenVon > innenBis) {
                innenVon = letztes + 1;
                innenBis = letztes;
            }
        }
    }
    for (int x = erstes; x < innenVon; ++x) deckeAmRand(zeile[x], form, x + 0.5 - form.x1, laengs0, quer0);
    if (innenVon > innenBis) return;
    if (form.an > 0) {
        strichInnen(zeile, innenVon, innenBis, form, laengs0);
    } else {
        std::fill(zeile + innenVon, zeile + innenBis + 1, form.farbe);
    }
    for (int x = innenBis + 1; x <= letztes; ++x) deckeAmRand(zeile[x], form, x + 0.5 - form.x1, laengs0, quer0);
}

}  // namespace

bool Linienebene::vorbereiten(QPainter& painter, QSizeF groesse) {
    const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels = (groesse * ratio).toSize();
    if (pixels.isEmpty()) return false;
    if (bild_.size() != pixels || bild_.devicePixelRatioF() != ratio) {
        bild_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        bild_.setDevicePixelRatio(ratio);
        gueltig_ = false;
    }
    return true;
}

void Linienebene::auflegen(QPainter& painter, double deckkraft, QPointF lage) const {
    painter.save();
    painter.setOpacity(painter.opacity() * deckkraft);
    painter.drawImage(lage, bild_);
    painter.restore();
}

void Linienebene::zeichne(QPainter& painter, QSizeF groesse, double deckkraft,
                          const std::function<void(QPainter&)>& linien) {
    if (!vorbereiten(painter, groesse)) return;
    if (!gueltig_) {
        bild_.fill(Qt::transparent);
        QPainter ebene(&bild_);
        beginne(ebene);
        linien(ebene);
        gueltig_ = true;
    }
    auflegen(painter, deckkraft);
}

void Linienebene::zeichneStriche(QPainter& painter, QSizeF groesse, double deckkraft,
                                 const std::function<std::vector<Strich>()>& entwurf, int threads, QPointF lage) {
    if (!vorbereiten(painter, groesse)) return;
    if (!gueltig_) {
        bild_.fill(Qt::transparent);
        const int hoehe = bild_.height();
        const int breite = bild_.width();
        const std::vector<Form> alle = formen(entwurf(), bild_.devicePixelRatioF(), hoehe);
        // Taken here: the helpers must not touch the image itself (scanLine may detach it).
        uchar* const bits = bild_.bits();
        const qsizetype zeilenLaenge = bild_.bytesPerLine();
        const int stuecke = (hoehe + zeilenJeStueck - 1) / zeilenJeStueck;
        std::atomic<int> naechstes{0};
        const auto arbeite = [&] {
            for (int stueck = naechstes.fetch_add(1, std::memory_order_relaxed); stueck < stuecke;
                 stueck = naechstes.fetch_add(1, std::memory_order_relaxed)) {
                const int von = stueck * zeilenJeStueck;
                const int bis = std::min(hoehe, von + zeilenJeStueck);
                for (const Form& form : alle) {
                    if (form.letzteZeile < von || form.ersteZeile >= bis) continue;
                    for (int y = std::max(von, form.ersteZeile); y < std::min(bis, form.letzteZeile + 1); ++y) {
                        rastereZeile(reinterpret_cast<QRgb*>(bits + y * zeilenLaenge), breite, y, form);
                    }
                }
            }
        };
        {
            std::vector<std::jthread> helfer;
            for (int i = 1; i < std::min(threads, stuecke); ++i) {
                try {
                    helfer.emplace_back(arbeite);
                } catch (const std::system_error&) {
                    break;  // no thread to be had: the others take its rows
                }
            }
            arbeite();
        }
        gueltig_ = true;
    }
    auflegen(painter, deckkraft, lage);
}

}  // namespace pelmora
