/*
 * Turns changes of the model's flags into dialogs, and the end of a dialog back into a lowered
 * flag. A raised flag reaches flagChanged, which presents the sheet or queues it in `waiting_`.
 * Lowering the open sheet's flag only rejects the dialog, and the dialog's finished signal then
 * runs the same cleanup as when the user closes it. `open_` and `dialog_` are set before the
 * dialog opens and cleared before its flag is lowered, so signals raised along the way find
 * matching state.
 */
#include <Window/SheetPresenter.h>

#include <QDialog>
#include <QWidget>

#include <algorithm>

#include <Window/MainWindowModel.h>

namespace pelmora {

namespace {

struct FlagMembers {
    bool (MainWindowModel::*get)() const noexcept;
    void (MainWindowModel::*set)(bool);
    void (MainWindowModel::*changed)(bool);
};

// `recovery` leaves the switch for the last return, which also covers values outside the enum, so
// the three pointers are never null.
FlagMembers members(WindowSheet sheet) {
    switch (sheet) {
    case WindowSheet::listCrawl:
        return {&MainWindowModel::showListCrawlSheet, &MainWindowModel::setShowListCrawlSheet,
                &MainWindowModel::showListCrawlSheetChanged};
    case WindowSheet::exportSheet:
        return {&MainWindowModel::showExportSheet, &MainWindowModel::setShowExportSheet,
                &MainWindowModel::showExportSheetChanged};
    case WindowSheet::problemRules:
        return {&MainWindowModel::showProblemRuleSettingsSheet, &MainWindowModel::setShowProblemRuleSettingsSheet,
                &MainWindowModel::showProblemRuleSettingsSheetChanged};
    case WindowSheet::crawlSettings:
        return {&MainWindowModel::showCrawlSettingsSheet, &MainWindowModel::setShowCrawlSettingsSheet,
                &MainWindowModel::showCrawlSettingsSheetChanged};
    case WindowSheet::schedule:
        return {&MainWindowModel::showScheduleSheet, &MainWindowModel::setShowScheduleSheet,
                &MainWindowModel::showScheduleSheetChanged};
    case WindowSheet::integrations:
        return {&MainWindowModel::showIntegrationsSheet, &MainWindowModel::setShowIntegrationsSheet,
                &MainWindowModel::showIntegrationsSheetChanged};
    case WindowSheet::recovery:
        break;
    }
    return {&MainWindowModel::showRecoverySheet, &MainWindowModel::setShowRecoverySheet,
            &MainWindowModel::showRecoverySheetChanged};
}

}  // namespace

SheetPresenter::SheetPresenter(QWidget& window, MainWindowModel& model, MakeSheet make)
    : QObject(&window), window_(window), model_(model), make_(std::move(make)) {
    for (WindowSheet sheet : allWindowSheets) {
        connect(&model, members(sheet).changed, this, [this, sheet](bool raised) { flagChanged(sheet, raised); });
    }
}

SheetPresenter::~SheetPresenter() {
    // The window goes: its open sheet goes with it, without touching the flags.
    if (dialog_) {
        // Disconnected before the delete, so that a finished signal can't reach this
        // half-destroyed object. `dialog_` is already null if the window deleted the dialog first.
        dialog_->disconnect(this);
        delete dialog_.data();
    }
}

bool SheetPresenter::flag(const MainWindowModel& model, WindowSheet sheet) { return (model.*members(sheet).get)(); }

void SheetPresenter::setFlag(MainWindowModel& model, WindowSheet sheet, bool raised) {
    (model.*members(sheet).set)(raised);
}

// The change signals report nothing raised before the constructor connected. The first raised flag
// in the order of allWindowSheets opens; flagChanged queues the others.
void SheetPresenter::presentRaised() {
    for (WindowSheet sheet : allWindowSheets) {
        if (flag(model_, sheet)) flagChanged(sheet, true);
    }
}

void SheetPresenter::flagChanged(WindowSheet sheet, bool raised) {
    if (raised) {
        if (open_ == sheet || std::find(waiting_.begin(), waiting_.end(), sheet) != waiting_.end()) return;
        if (open_) {
            waiting_.push_back(sheet);
        } else {
            present(sheet);
        }
        return;
    }
    // With listCrawl open and exportSheet and schedule waiting, lowering exportSheet leaves only
    // schedule in line.
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), sheet), waiting_.end());
    if (open_ == sheet && dialog_) dialog_->reject();  // finished() does the rest
}

void SheetPresenter::present(WindowSheet sheet) {
    QDialog* dialog = make_(sheet);
    if (dialog == nullptr) {
        setFlag(model_, sheet, false);
        return;
    }
    // Reparenting with the Qt::Dialog flag keeps the sheet a window of its own instead of
    // embedding it in `window_`.
    if (dialog->parentWidget() != &window_) dialog->setParent(&window_, dialog->windowFlags() | Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);
    // finished() deletes the dialog, so closing must not delete it as well.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    open_ = sheet;
    dialog_ = dialog;
    connect(dialog, &QDialog::finished, this, [this, sheet] { finished(sheet); });
    dialog->open();
    emit sheetOpened(sheet, dialog);
}

void SheetPresenter::finished(WindowSheet sheet) {
    if (open_ != sheet) return;
    QDialog* dialog = dialog_.data();
    // Cleared before the flag is lowered: the resulting flagChanged(sheet, false) then finds
    // nothing to reject.
    open_.reset();
    dialog_.clear();
    if (dialog != nullptr) {
        dialog->disconnect(this);
        dialog->hide();
        // Deferred because this runs inside a signal the dialog itself is emitting.
        dialog->deleteLater();
    }
    setFlag(model_, sheet, false);
    openNext();
}

void SheetPresenter::openNext() {
    // Loops because present() leaves `open_` empty when no dialog could be made; the next in line
    // then gets its turn.
    while (!open_ && !waiting_.empty()) {
        const WindowSheet next = waiting_.front();
        waiting_.pop_front();
        if (flag(model_, next)) present(next);
    }
}

}  // namespace pelmora
