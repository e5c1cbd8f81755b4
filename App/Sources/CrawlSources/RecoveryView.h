// RecoveryView: the sheet that lists crawls which did not end cleanly and whose
// journal still holds a checkpoint. One row per journal (folder name, "<rows>
// Zeilen gesichert, <n> URLs offen", a note what a checkpoint lacks) with
// "Öffnen", "Offene URLs sichern…" and "Verwerfen"; "Nichts liegengeblieben"
// when there is none; the window's last status and "Schliessen" (Return) at the
// bottom.
//
// The sheet owns no journals. It shows the list and the status the window hands
// it and asks for every action with a signal: rescanRequested each time it
// appears (so it shows the journals present now), openRequested (the sheet then
// closes), exportPendingRequested and discardRequested (the sheet stays open;
// the window refreshes list and status). Discarding asks no confirmation: the
// sheet exists to clean up.
//
// Folder names come from crawled host names: every text is plain.
//
// GUI thread only.
#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include <TesselEngine/CrawlJournal.h>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace pelmora {

// What the sheet shows of one abandoned journal.
struct RecoveryEntry {
    std::string directory;  // full path; the row's identity
    std::string name;       // folder name: host, "-", yyyyMMdd-HHmmss
    std::int64_t storeRows = 0;
    std::int64_t pendingURLs = 0;

    // The sheet's view of a journal folder and its newest complete checkpoint.
    static RecoveryEntry of(std::string directory, std::string name,
                            const tessel::engine::CrawlJournal::Recovered& checkpoint);

    friend bool operator==(const RecoveryEntry&, const RecoveryEntry&) = default;
};

class RecoveryView : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 560;
    static constexpr int sheetHeight = 380;
    static inline const QString emptyTitle = QStringLiteral("Nichts liegengeblieben");
    // „ … " as the note has always read: low-9 opening mark, plain closing mark.
    static inline const QString note =
        QStringLiteral("Ohne Kantenliste — siehe \u201EWas ein Prüfpunkt nicht enthält\".");

    // "12.345 Zeilen gesichert, 0 URLs offen".
    static QString countsLine(const RecoveryEntry& entry);

    explicit RecoveryView(QWidget* parent = nullptr);

    void setJournals(const std::vector<RecoveryEntry>& journals);
    const std::vector<RecoveryEntry>& journals() const noexcept { return journals_; }
    void setLastOperation(const QString& text);

    // For the window and tests: the row widget of a journal, its buttons, the
    // empty state.
    QWidget* rowFor(const std::string& directory) const;
    QPushButton* buttonFor(const std::string& directory, const QString& title) const;
    bool showsEmptyState() const;
    QLabel* lastOperationLabel() const noexcept { return lastOperation_; }
    QPushButton* closeButton() const noexcept { return closeButton_; }

signals:
    void rescanRequested();
    void openRequested(const pelmora::RecoveryEntry& entry);
    void exportPendingRequested(const pelmora::RecoveryEntry& entry);
    void discardRequested(const pelmora::RecoveryEntry& entry);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildEmptyState();
    QWidget* buildFooter();
    QWidget* makeRow(const RecoveryEntry& entry, QWidget* parent);
    void rebuildRows();

    std::vector<RecoveryEntry> journals_;
    QStackedWidget* stack_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QLabel* lastOperation_ = nullptr;
    QPushButton* closeButton_ = nullptr;
};

}  // namespace pelmora
