// The list sheet with the largest list file it loads (just under 16 MB, about 200,000
// addresses), printed beside the goals:
// - the longest pause of the GUI thread from choosing the file until the editor shows it and
//   counts its lines: beside 100 ms;
// - one keystroke typed into that editor: beside a 16 ms frame.
// Run by hand from a release build: build/app/bin/bench_list_sheet
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <Common/FileDialogs.h>
#include <ListMode/ListCrawlCoordinator.h>
#include <ListMode/ListCrawlInput.h>
#include <ListMode/ListCrawlView.h>
#include "common/BenchSupport.h"
#include "common/OffscreenApplication.h"

namespace {

using tessel::bench::verdict;

// Answers every open dialog with one prepared path.
class OnePath final : public pelmora::FileDialogs {
public:
    explicit OnePath(QString path) : path_(std::move(path)) {}
    std::optional<QString> saveFile(const QString&, const QString&, const QStringList&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> openFile(const QString&, const QStringList&, const QString&) override { return path_; }
    std::optional<QString> chooseFolder(const QString&) override { return std::nullopt; }

private:
    QString path_;
};

// Adds lines until the text is within 200 bytes of the limit. A line has 72 fixed characters plus
// the number twice, so 84 bytes with a six-digit number. The last one starts below the 200-byte
// margin and cannot push the file over the size the sheet accepts.
std::string largestList() {
    std::string text;
    for (int i = 0; text.size() < pelmora::ListCrawlInput::maxFileBytes - 200; ++i) {
        text += "https://www.alt-shop.example/seite/" + std::to_string(i) + " -> https://shop.example/neu/seite-" +
                std::to_string(i) + "/\n";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const tessel::bench::OffscreenApplication application(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    const std::string text = largestList();
    {
        // The block ends the file's lifetime, which flushes and closes it before the sheet reads
        // the path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    // Each generated line ends in a newline, so the number of newlines is the number of lines.
    const auto lines = std::count(text.begin(), text.end(), '\n');

    OnePath dialogs(path);
    pelmora::ListCrawlCoordinator coordinator;
    pelmora::ListCrawlView view(coordinator, dialogs, [](const tessel::engine::Verification::Summary&) {});
    view.resize(pelmora::ListCrawlView::sheetWidth, pelmora::ListCrawlView::sheetHeight);
    view.show();
    // Handles the events of the first show now, so that they do not count towards the pause
    // measured below.
    QApplication::processEvents();

    auto* choose = view.findChild<QPushButton*>(QStringLiteral("dateiWaehlen"));
    auto* count = view.findChild<QLabel*>(QStringLiteral("zeilenzahl"));
    if (!choose || !count) {
        std::fprintf(stderr, "list sheet without its file button or line count\n");
        return 1;
    }
    // The wait below ends only on this exact beginning, digits without group separators: 1500
    // lines give "1500 Zeile(n)". Text after it does not matter.
    const QString expected = QString::number(lines) + QStringLiteral(" Zeile(n)");
    const auto start = std::chrono::steady_clock::now();
    // Queues the click instead of calling it, so that it runs from the event loop while the gaps
    // are being measured. A direct call would do its synchronous work before the measurement
    // starts.
    QTimer::singleShot(0, choose, &QPushButton::click);
    const double gapMs = tessel::bench::longestGUIGapMs([&] { return count->text().startsWith(expected); });
    const double totalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("list file of %.1f MB (%lld lines): longest GUI pause %7.1f ms (goal 100 ms) %s; shown after %.0f ms\n",
                static_cast<double>(text.size()) / 1e6, static_cast<long long>(lines), gapMs, verdict(gapMs, 100.0),
                totalMs);

    auto* editor = view.findChild<QPlainTextEdit*>();
    std::vector<double> keystrokes;
    for (int i = 0; i < 5; ++i) {
        const auto at = std::chrono::steady_clock::now();
        // The insertion runs at once, and processEvents then handles the events it posted, such as
        // repaints. One sample covers both, and the text stays in the editor, so each sample types
        // into a document one character longer.
        editor->insertPlainText(QStringLiteral("x"));
        QApplication::processEvents();
        keystrokes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - at).count());
    }
    // With five sorted samples, index 2 is the median, so a single slow keystroke does not decide
    // the figure.
    std::sort(keystrokes.begin(), keystrokes.end());
    std::printf("one keystroke in that editor, median: %7.1f ms (frame 16 ms) %s\n", keystrokes[2],
                verdict(keystrokes[2], 16.0));
    return 0;
}
