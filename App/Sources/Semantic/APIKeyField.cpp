/*
 * Joins a password field and one button whose meaning follows the controller's state. Typing and
 * the controller's hasAPIKeyChanged both lead to refresh(), which sets placeholder, label and
 * enabled state together. Saving and removing both go through saveAPIKey(), a removal being an
 * empty key.
 */
#include <Semantic/APIKeyField.h>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include <Semantic/SemanticController.h>
#include <Semantic/SemanticRows.h>
#include <Common/ChromeText.h>

namespace pelmora {

APIKeyField::APIKeyField(SemanticController& controller, QWidget* parent) : QWidget(parent), controller_(controller) {
    setObjectName(QStringLiteral("APIKeyField"));
    QHBoxLayout* row = semantic::rowLayout(this, 8);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("schluessel"));
    field_->setEchoMode(QLineEdit::Password);
    field_->setMaximumWidth(280);
    row->addWidget(field_);
    button_ = chrome::textButton(QString(), this);
    button_->setObjectName(QStringLiteral("schluesselKnopf"));
    row->addWidget(button_);
    row->addStretch(1);

    connect(field_, &QLineEdit::returnPressed, this, &APIKeyField::save);
    connect(field_, &QLineEdit::textChanged, this, &APIKeyField::refresh);
    connect(button_, &QPushButton::clicked, this, [this] {
        // The state is asked at the moment of the click, not read from the button's label.
        if (controller_.hasAPIKey()) {
            removeKey();
        } else {
            save();
        }
    });
    connect(&controller_, &SemanticController::hasAPIKeyChanged, this, &APIKeyField::refresh);
    // The signals report only later changes, and the button has no label until this first call.
    refresh();
}

void APIKeyField::save() {
    const QString typed = field_->text();
    // The text is copied before clearing, as clear() empties the field and triggers refresh()
    // through textChanged.
    field_->clear();
    controller_.saveAPIKey(typed.toStdString());
}

// Saving an empty key: the store is read back, so a removal the keyring refused is said.
void APIKeyField::removeKey() {
    field_->clear();
    controller_.saveAPIKey(std::string());
}

void APIKeyField::refresh() {
    const bool stored = controller_.hasAPIKey();
    field_->setPlaceholderText(QString::fromUtf8(stored ? storedPlaceholder : emptyPlaceholder));
    button_->setText(stored ? QStringLiteral("Löschen") : QStringLiteral("Sichern"));
    // With a key stored the button works on an empty field too, since it then removes.
    button_->setEnabled(stored || !field_->text().trimmed().isEmpty());
}

}  // namespace pelmora
