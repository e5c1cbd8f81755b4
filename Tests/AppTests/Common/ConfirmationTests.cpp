// The question before lost work as the desktop shows it: the real message box over a real
// window, answered by a timer that presses its buttons as a user would. The timer gives up after
// a bound and then closes any box left, so no run can wait for ever.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include <Common/Confirmation.h>

namespace pelmora {
namespace {

// Removes the test environment's answerer for one scope: the real box asks.
struct RealSheet {
    RealSheet() : previous(Confirmation::setAnswerer({})) {}
    ~RealSheet() { Confirmation::setAnswerer(std::move(previous)); }
    Confirmation::Answerer previous;
};

// Once the box is up: what the box showed, then `press` acts on it.
struct Seen {
    QStringList buttons;
    QString defaultButton;
    QString text;
    QString detail;
    bool windowModal = false;
};

// Starts the timer that answers the next box; it stops once it answered, or after the bound.
std::unique_ptr<QTimer> answerWhenShown(Seen& seen, std::function<void(QMessageBox&)> press) {
    auto timer = std::make_unique<QTimer>();
    QTimer* ticking = timer.get();
    auto ticks = std::make_shared<int>(0);
    QObject::connect(ticking, &QTimer::timeout, ticking, [ticking, ticks, &seen, press] {
        QMessageBox* box = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<QMessageBox*>(top); shown != nullptr && shown->isVisible()) box = shown;
        }
        if (box == nullptr) {
            // Bounded: about ten seconds, then nothing is left waiting.
            if (++*ticks > 500) ticking->stop();
            return;
        }
        for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
        seen.defaultButton = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
        seen.text = box->text();
        seen.detail = box->informativeText();
        seen.windowModal = box->windowModality() == Qt::WindowModal;
        ticking->stop();
        press(*box);
    });
    ticking->start(20);
    return timer;
}

void click(QMessageBox& box, const QString& title) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << title.toStdString();
    box.reject();
}

TEST(Confirmation, TheDesktopSheetAnswersWithTheButtonPressed) {
    RealSheet real;
    QWidget window;
    window.show();
    struct Case {
        const char* name;
        bool offersSave;
        std::function<void(QMessageBox&)> press;
        Confirmation::Answer expected;
    };
    const Case cases[] = {
        {"Verwerfen", true, [](QMessageBox& box) { click(box, QStringLiteral("Verwerfen")); },
         Confirmation::Answer::discard},
        {"Sichern…", true, [](QMessageBox& box) { click(box, QStringLiteral("Sichern\u2026")); },
         Confirmation::Answer::save},
        {"Abbrechen", true, [](QMessageBox& box) { click(box, QStringLiteral("Abbrechen")); },
         Confirmation::Answer::cancel},
        {"Escape", true, [](QMessageBox& box) { box.reject(); }, Confirmation::Answer::cancel},
        {"Return without a save", false, [](QMessageBox& box) { box.defaultButton()->click(); },
         Confirmation::Answer::cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        const auto answering = answerWhenShown(seen, c.press);
        Confirmation::Question question;
        question.text = QStringLiteral("Der Crawl in diesem Fenster ist nicht gesichert.");
        question.detail = QStringLiteral("Ein neuer Crawl ersetzt ihn.");
        question.offersSave = c.offersSave;
        EXPECT_EQ(Confirmation::ask(&window, question), c.expected);
        EXPECT_EQ(seen.text, question.text);
        EXPECT_EQ(seen.detail, question.detail);
        EXPECT_TRUE(seen.windowModal) << "a sheet of its window";
        if (c.offersSave) {
            EXPECT_EQ(seen.buttons.size(), 3);
            EXPECT_TRUE(seen.buttons.contains(QStringLiteral("Verwerfen")));
            EXPECT_TRUE(seen.buttons.contains(QStringLiteral("Abbrechen")));
            // Return keeps the work.
            EXPECT_EQ(seen.defaultButton, QStringLiteral("Sichern\u2026"));
        } else {
            EXPECT_EQ(seen.buttons.size(), 2);
            EXPECT_EQ(seen.defaultButton, QStringLiteral("Abbrechen"));
        }
    }
}

}  // namespace
}  // namespace pelmora
