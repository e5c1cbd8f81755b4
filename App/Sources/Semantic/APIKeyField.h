// APIKeyField: the OpenAI key of the semantic analysis, typed into a masked field and handed to
// the controller, never shown again. While a key is stored the field says so and the button
// removes it ("Löschen", without saving what was typed); while none is stored the button saves
// the typed key ("Sichern") and is enabled only once something other than blanks was typed.
// Return saves the field's text, even an empty one, which removes a stored key. The typed text
// lives only in the field and is cleared after every save or removal.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace pelmora {

class SemanticController;

class APIKeyField : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* storedPlaceholder = "•••••••• gespeichert";
    // The form of an OpenAI key.
    static constexpr const char* emptyPlaceholder = "sk-…";

    explicit APIKeyField(SemanticController& controller, QWidget* parent = nullptr);

    QLineEdit* field() const noexcept { return field_; }
    QPushButton* button() const noexcept { return button_; }

private:
    void save();
    void removeKey();
    void refresh();

    SemanticController& controller_;
    QLineEdit* field_ = nullptr;
    QPushButton* button_ = nullptr;
};

}  // namespace pelmora
