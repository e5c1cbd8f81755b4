// SheetPresenter: the window's seven sheets, each bound to its model flag. A raised flag opens
// its sheet as a window-modal dialog; the dialog's end lowers exactly that flag; a flag lowered
// by the window closes its sheet. A window shows one sheet at a time: a flag raised while
// another sheet is open waits in line, and its sheet opens when the open one has closed (unless
// its flag was lowered meanwhile).
//
// GUI thread only; a child of its window.
#pragma once

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <optional>

#include <Window/ViewRegistry.h>

class QDialog;
class QWidget;

namespace pelmora {

class MainWindowModel;

class SheetPresenter : public QObject {
    Q_OBJECT

public:
    using MakeSheet = std::function<QDialog*(WindowSheet)>;

    // `window` parents the dialogs; `make` builds the sheet of a kind.
    SheetPresenter(QWidget& window, MainWindowModel& model, MakeSheet make);
    ~SheetPresenter() override;

    // The model's flag of a sheet.
    static bool flag(const MainWindowModel& model, WindowSheet sheet);
    static void setFlag(MainWindowModel& model, WindowSheet sheet, bool raised);

    // The open sheet's kind and dialog; nothing while none is open.
    std::optional<WindowSheet> openSheet() const { return open_; }
    QDialog* openDialog() const { return dialog_.data(); }
    // Sheets waiting for the open one to close, first first.
    const std::deque<WindowSheet>& waiting() const noexcept { return waiting_; }

    // Opens the sheets whose flags are already raised (a window that shows its model).
    void presentRaised();

signals:
    void sheetOpened(pelmora::WindowSheet sheet, QDialog* dialog);

private:
    void flagChanged(WindowSheet sheet, bool raised);
    void present(WindowSheet sheet);
    void finished(WindowSheet sheet);
    void openNext();

    QWidget& window_;
    MainWindowModel& model_;
    MakeSheet make_;
    std::optional<WindowSheet> open_;
    QPointer<QDialog> dialog_;
    std::deque<WindowSheet> waiting_;
};

}  // namespace pelmora
