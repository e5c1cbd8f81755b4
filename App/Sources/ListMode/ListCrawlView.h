// ListCrawlView: the sheet in which the user enters a list of addresses, runs a list crawl and
// reads the verification report (traffic-light tiles and result rows). It holds no crawl state:
// it shows and drives the window's ListCrawlCoordinator, which it does not own, so closing the
// sheet neither stops a running list crawl nor discards a report, and a reopened sheet shows
// the coordinator's phase again. Only the editor text and the last loaded file's name belong
// to the sheet; both start empty.
//
// GUI thread only. Addresses are drawn as plain text.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <TesselEngine/Verification.h>

#include <ListMode/ListCrawlInput.h>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextDocument;
class QVBoxLayout;
class QWidget;

namespace pelmora {

class FileDialogs;
class ListCrawlCoordinator;

class ListCrawlView : public QDialog {
    Q_OBJECT

public:
    // Writes the summary as a table in the export's current format (asks for the file).
    using ExportVerification = std::function<void(const tessel::engine::Verification::Summary&)>;

    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 520;
    // Result rows drawn; the complete result is only in the export.
    static constexpr int maxResultRows = 500;
    static constexpr int minimumTileWidth = 130;

    ListCrawlView(ListCrawlCoordinator& coordinator, FileDialogs& dialogs, ExportVerification exportVerification,
                  QWidget* parent = nullptr);
    ~ListCrawlView() override;

    QString listText() const;
    void setListText(const QString& text);
    const std::optional<QString>& fileName() const noexcept { return fileName_; }

    // Non-empty lines (LF, CR LF or CR separate them; a line of spaces counts).
    static int lineCount(const QString& text);
    // Nothing but spaces, tabs and line breaks.
    static bool isBlank(const QString& text);

private:
    QWidget* makeHeader();
    QWidget* makeInputPage();
    QWidget* makeRunningPage();
    QWidget* makeReportPage();
    QWidget* makeFooter();
    void chooseFile();
    void fileRead(const QString& path, const ListCrawlInput::FileText& read, std::unique_ptr<QTextDocument> document);
    void startCrawl();
    void refresh();
    void refreshInput();
    void rebuildReport();

    QPointer<ListCrawlCoordinator> coordinator_;
    FileDialogs& dialogs_;
    ExportVerification exportVerification_;
    std::optional<QString> fileName_;
    bool reportStale_ = true;

    QStackedWidget* middle_ = nullptr;
    QWidget* inputPage_ = nullptr;
    QWidget* runningPage_ = nullptr;
    QWidget* reportPage_ = nullptr;
    // input
    QWidget* failureRow_ = nullptr;
    QLabel* failureLabel_ = nullptr;
    QLabel* skippedLabel_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QLabel* fileNameLabel_ = nullptr;
    QLabel* fileProblemLabel_ = nullptr;
    // A chosen file is read on a worker; a later choice makes an earlier read's result stale.
    std::uint64_t fileReadGeneration_ = 0;
    QLabel* lineCountLabel_ = nullptr;
    // running
    QProgressBar* progress_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    // report
    QWidget* report_ = nullptr;
    QVBoxLayout* reportLayout_ = nullptr;
    // footer
    QPushButton* exportButton_ = nullptr;
    QPushButton* newListButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* crawlButton_ = nullptr;
    QPushButton* retryButton_ = nullptr;
};

}  // namespace pelmora
