/*
 * Routes a question either to the installed answerer or to a message box built for this one call,
 * and maps the button clicked to an answer. The answerer lives in a function-local static shared
 * by setAnswerer() and ask(), so it exists from first use and stays installed until replaced.
 */
#include <Common/Confirmation.h>

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <utility>

namespace pelmora {

namespace {

Confirmation::Answerer& installedAnswerer() {
    static Confirmation::Answerer answerer;
    return answerer;
}

}  // namespace

Confirmation::Answerer Confirmation::setAnswerer(Answerer answerer) {
    // Returning the previous answerer lets a caller put it back afterwards.
    return std::exchange(installedAnswerer(), std::move(answerer));
}

Confirmation::Answer Confirmation::ask(QWidget* parent, const Question& question) {
    if (const Answerer& answerer = installedAnswerer()) return answerer(question);

    QMessageBox box(QMessageBox::Warning, QStringLiteral("Pelmora"), question.text, QMessageBox::NoButton,
                    parent != nullptr ? parent->window() : nullptr);
    box.setInformativeText(question.detail);
    box.setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    QPushButton* discard = box.addButton(question.discardLabel, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    QPushButton* save = question.offersSave ? box.addButton(QStringLiteral("Sichern\u2026"), QMessageBox::AcceptRole)
                                            : nullptr;
    // Return never destroys anything: it keeps the work, or leaves everything as it was.
    box.setDefaultButton(save != nullptr ? save : cancel);
    box.setEscapeButton(cancel);
    box.exec();
    const auto* clicked = box.clickedButton();
    if (clicked == discard) return Answer::discard;
    // save is null when saving was not offered. Without the null test, a missing clicked button
    // would compare equal to it and be reported as a save.
    if (save != nullptr && clicked == save) return Answer::save;
    return Answer::cancel;
}

}  // namespace pelmora
