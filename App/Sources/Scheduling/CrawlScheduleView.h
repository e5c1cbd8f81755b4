// CrawlScheduleView: the sheet "Geplante Crawls". The user adds, edits, pauses and removes crawl
// plans, sees when each runs next and how its last run ended, installs, refreshes or removes
// the background agent (ScheduleAgent), and is told when notifications cannot be shown.
//
// The sheet keeps no copy of the plans: every row shows the window's plan store and every edit
// goes into it at once (one keystroke, one whole-list write). A row is bound to its plan's id;
// a write for a plan the store no longer has is dropped. Rows are made anew only when the list
// of ids changes, so a field keeps its focus and cursor while the user types.
//
// Whether the agent is installed (its timer file exists) is asked anew on every refresh and
// every paint, so a file written or removed outside the sheet shows at the next redraw.
// Showing the sheet runs the notifier's probe once.
//
// Plan names, addresses and results are plain text. GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Scheduling/CrawlSchedule.h>
#include <Scheduling/ScheduleAgent.h>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace pelmora {

class MainWindowModel;

class CrawlScheduleView : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 700;
    static constexpr int sheetHeight = 540;
    static constexpr double disabledOpacity = 0.55;
    static constexpr std::int64_t limits[] = {50'000, 200'000, 1'000'000};

    explicit CrawlScheduleView(MainWindowModel& model,
                               ScheduleAgent::Environment agent = ScheduleAgent::Environment::system(),
                               QWidget* parent = nullptr);
    ~CrawlScheduleView() override;

    // "nächster Lauf <date>" or "ausgesetzt", then " · zuletzt <date>[: <result>]" once it ran;
    // dates in German short form, local time.
    static QString statusText(const CrawlSchedule& plan);
    static QString formatted(PlanTime time);

    // For the window and tests.
    QWidget* rowFor(const std::string& id) const;
    bool showsEmptyState() const;
    QLabel* agentLine() const noexcept { return agentLine_; }
    QLabel* notificationLine() const noexcept { return notificationLine_; }
    QLabel* lastMessageLabel() const noexcept { return lastMessage_; }
    QLabel* agentMessageLabel() const noexcept { return agentMessage_; }
    QPushButton* agentButton() const noexcept { return agentButton_; }
    QPushButton* removeAgentButton() const noexcept { return removeAgentButton_; }
    QPushButton* addButton() const noexcept { return addButton_; }
    QPushButton* doneButton() const noexcept { return doneButton_; }
    const std::optional<QString>& agentMessage() const noexcept { return agentMessageText_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Row;

    QWidget* buildHeader();
    QWidget* buildFooter();
    std::unique_ptr<Row> makeRow(const CrawlSchedule& plan);
    void dropRows();
    void refresh();
    void refreshRows();
    void refreshRow(Row& row, const CrawlSchedule& plan);
    void refreshAgent();
    void refreshNotifier();
    void setAgentMessage(const QString& message);
    // Runs an agent operation (its systemctl calls block) on a worker of the window; its answer
    // lands as the agent message while this sheet and its run are current.
    void runAgent(std::function<QString(const ScheduleAgent::Environment&)> operation);
    void addPlan();

    // The store's plan with this id, if it still has one.
    std::optional<CrawlSchedule> current(const std::string& id) const;
    // The two-way binding's write: a copy of the stored plan with one field changed goes back
    // through update; dropped when the plan is gone.
    template <class Change>
    void write(const std::string& id, Change&& change);

    MainWindowModel& model_;
    ScheduleAgent::Environment agent_;
    std::optional<QString> agentMessageText_;
    bool agentBusy_ = false;      // an agent operation runs; both agent buttons wait for it
    std::uint64_t agentRun_ = 0;  // the newest operation's number: only its answer lands

    QLabel* agentIcon_ = nullptr;
    QLabel* agentLine_ = nullptr;
    QWidget* notificationRow_ = nullptr;
    QLabel* notificationLine_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<std::unique_ptr<Row>> rows_;
    QLabel* lastMessage_ = nullptr;
    QLabel* agentMessage_ = nullptr;
    QPushButton* agentButton_ = nullptr;
    QPushButton* removeAgentButton_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* doneButton_ = nullptr;
};

}  // namespace pelmora
