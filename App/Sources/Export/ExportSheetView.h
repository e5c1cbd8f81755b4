// ExportSheetView: the sheet in which the user chooses what the folder export writes: the table
// format, any of the named reports, the full table of the visible rows with its column bundles,
// and the near-duplicate table. It holds no state of its own: every control reads and writes the
// window's ExportCoordinator, so closing and reopening keeps the choice, and a message left by an
// export started elsewhere shows the next time the sheet opens.
//
// "Exportieren…" runs the action the window hands over (the model's folder export) and keeps
// the sheet open; while the coordinator exports, an overlay covers the sheet. "Schliessen" only
// closes it.
//
// GUI thread only. The coordinator must outlive the sheet.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace pelmora {

class ExportCoordinator;
enum class ExportColumnBundle : std::uint8_t;

class ExportSheetView : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 520;
    static constexpr int sheetHeight = 560;

    // `duplicateClusterCount`: the near-duplicate clusters loaded for the window when the sheet
    // opens. `onExport` runs on "Exportieren…".
    ExportSheetView(ExportCoordinator& coordinator, qsizetype duplicateClusterCount, std::function<void()> onExport,
                    QWidget* parent = nullptr);
    ~ExportSheetView() override;

    // The controls, for tests and the window.
    QButtonGroup* formatGroup() const noexcept { return formatGroup_; }
    QCheckBox* reportToggle(const std::string& id) const;
    QCheckBox* fullTableToggle() const noexcept { return fullTable_; }
    QCheckBox* bundleToggle(ExportColumnBundle bundle) const;
    QWidget* bundleBox() const noexcept { return bundleBox_; }
    QCheckBox* duplicatesToggle() const noexcept { return duplicates_; }
    QWidget* messageRow() const noexcept { return messageRow_; }
    QLabel* messageLabel() const noexcept { return message_; }
    QPushButton* revealButton() const noexcept { return reveal_; }
    QPushButton* exportButton() const noexcept { return export_; }
    QPushButton* closeButton() const noexcept { return close_; }
    QWidget* busyOverlay() const noexcept { return overlay_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildBody(qsizetype duplicateClusterCount);
    QWidget* buildFormatPicker(QWidget* parent);
    QWidget* buildReports(QWidget* parent);
    QWidget* buildFullTable(QWidget* parent);
    QWidget* buildMessageRow(QWidget* parent);
    QWidget* buildFooter();
    QWidget* buildOverlay();
    // Every control from the coordinator's state.
    void refresh();

    ExportCoordinator& coordinator_;
    std::function<void()> onExport_;

    QButtonGroup* formatGroup_ = nullptr;
    std::map<std::string, QCheckBox*> reports_;
    QCheckBox* fullTable_ = nullptr;
    QWidget* bundleBox_ = nullptr;
    std::map<int, QCheckBox*> bundles_;
    QCheckBox* duplicates_ = nullptr;
    QWidget* messageRow_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* export_ = nullptr;
    QWidget* overlay_ = nullptr;
};

}  // namespace pelmora
