// SemanticView: the semantic-analysis pane of a main window. From top to bottom: the embedding
// settings (provider, model, base address, OpenAI key, sample size), the button that embeds the
// page sample with its progress and status line, and a choice between the search pane and the
// cluster pane (SemanticClusterPane). Without crawled rows only the placeholder
// "Keine Semantik" shows.
//
// The pane owns no data: it shows and edits the window's SemanticController and asks the window
// to start the long operations (`SemanticPaneWindow`), which never wait; every settings edit is
// written through at once (`persist()` per keystroke). The mode choice is the pane's own and
// starts in search mode each time the pane is made.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <TesselIntegrations/EmbeddingClient.h>
#include <TesselStore/URLStore.h>

#include <Common/Binding.h>
#include <Semantic/SemanticController.h>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedLayout;
class QVBoxLayout;

namespace pelmora {

class APIKeyField;
class ElidedLabel;
class SemanticClusterPane;
class UnavailableContent;
namespace semantic {
class ErgebnisZeile;
}

// What the pane reads of the window and asks it to do; each operation returns at once.
struct SemanticPaneWindow {
    std::function<std::int64_t()> storeRows;
    std::function<void()> ensureEmbedded;
    std::function<void()> search;
    std::function<void()> cluster;
    std::function<void(tessel::store::URLID)> focus;
};

class SemanticView : public QWidget {
    Q_OBJECT

public:
    enum class Modus : std::uint8_t { suche, cluster };
    static constexpr std::array<Modus, 2> alleModi{Modus::suche, Modus::cluster};
    static QString modusTitel(Modus modus);

    static constexpr std::array<std::int64_t, 4> stichprobenGroessen{50, 100, 200, 500};
    static constexpr int settingsLabelWidth = 96;
    static constexpr int fieldMaxWidth = 280;
    static constexpr int columnMaxWidth = 1080;
    static constexpr int minimumPaneWidth = 520;

    SemanticView(SemanticController& controller, SemanticPaneWindow window, QWidget* parent = nullptr);

    // Follows the window's rows: the placeholder without any, the pane otherwise.
    void refresh();

    // ---- the settings rules ----
    // Only exactly "openAI" is OpenAI; every other text counts as Ollama.
    static bool istOpenAI(const std::string& providerRaw);
    // The settings after choosing `provider`: a model that is one of the two defaults becomes
    // the new provider's default, any other name stays.
    static SemanticController::Settings mitAnbieter(SemanticController::Settings settings,
                                                    tessel::integrations::EmbeddingProvider provider);
    // A two-way binding of one settings field: writing copies the settings, sets the field,
    // assigns the copy and persists it.
    template <class T>
    static Binding<T> binding(T SemanticController::Settings::* field, SemanticController& controller) {
        return Binding<T>{[field, &controller] { return controller.settings().*field; },
                          [field, &controller](T value) {
                              SemanticController::Settings changed = controller.settings();
                              changed.*field = std::move(value);
                              controller.setSettings(std::move(changed));
                              controller.persist();
                          }};
    }

    // ---- what the pane shows (tests and the look check read it) ----
    bool showsPlaceholder() const;
    UnavailableContent* placeholder() const noexcept { return placeholder_; }
    QAbstractButton* providerButton(tessel::integrations::EmbeddingProvider provider) const;
    QLineEdit* modelField() const noexcept { return modelField_; }
    QLineEdit* baseURLField() const noexcept { return baseURLField_; }
    QWidget* keyRow() const noexcept { return keyRow_; }
    APIKeyField* keyField() const noexcept { return keyField_; }
    QAbstractButton* sampleButton(std::int64_t size) const;
    QPushButton* embedButton() const noexcept { return embedButton_; }
    QProgressBar* progressBar() const noexcept { return progressBar_; }
    QLabel* progressCounter() const noexcept { return progressCounter_; }
    ElidedLabel* statusLabel() const noexcept { return statusLabel_; }
    QLabel* providerHint() const noexcept { return providerHint_; }
    QAbstractButton* modusButton(Modus modus) const;
    Modus modus() const noexcept { return modus_; }
    QLineEdit* queryField() const noexcept { return queryField_; }
    QSpinBox* limitStepper() const noexcept { return limitStepper_; }
    QPushButton* searchButton() const noexcept { return searchButton_; }
    UnavailableContent* notEmbedded() const noexcept { return notEmbedded_; }
    QLabel* queryHint() const noexcept { return queryHint_; }
    const std::vector<semantic::ErgebnisZeile*>& hitRows() const noexcept { return hitRows_; }
    SemanticClusterPane* clusterPane() const noexcept { return clusterPane_; }
    QWidget* searchPane() const noexcept { return searchPane_; }

private:
    QWidget* einstellungen(QWidget* parent);
    QWidget* zeile(const QString& label, QWidget* control, QWidget* parent);
    QWidget* vektorisieren(QWidget* parent);
    QWidget* modusWahl(QWidget* parent);
    QWidget* suche(QWidget* parent);
    QLineEdit* settingsField(Binding<std::string> bound, const QString& toolTip, QWidget* parent);

    void setModus(Modus modus);
    void showSettings();
    void showEmbedding();
    void showResultArea();
    void showHits();

    SemanticController& controller_;
    SemanticPaneWindow window_;
    Modus modus_ = Modus::suche;

    QStackedLayout* stack_ = nullptr;
    UnavailableContent* placeholder_ = nullptr;
    QScrollArea* scroll_ = nullptr;

    QButtonGroup* providers_ = nullptr;
    QLineEdit* modelField_ = nullptr;
    QLineEdit* baseURLField_ = nullptr;
    QWidget* keyRow_ = nullptr;
    APIKeyField* keyField_ = nullptr;
    QButtonGroup* samples_ = nullptr;

    QPushButton* embedButton_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressCounter_ = nullptr;
    ElidedLabel* statusLabel_ = nullptr;
    QLabel* providerHint_ = nullptr;

    QButtonGroup* modi_ = nullptr;
    QWidget* searchPane_ = nullptr;
    SemanticClusterPane* clusterPane_ = nullptr;

    QLineEdit* queryField_ = nullptr;
    QSpinBox* limitStepper_ = nullptr;
    QPushButton* searchButton_ = nullptr;
    UnavailableContent* notEmbedded_ = nullptr;
    QLabel* queryHint_ = nullptr;
    QWidget* hitList_ = nullptr;
    QVBoxLayout* hitLayout_ = nullptr;
    std::vector<semantic::ErgebnisZeile*> hitRows_;
};

}  // namespace pelmora
