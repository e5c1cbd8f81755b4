// UnavailableContent: what a pane shows in place of its content when there is none to show yet
// ("Keine Struktur", "Duplikate werden gesucht"): a symbol, a title and a description line, or a
// small busy indicator in the description's place. Texts are plain text; the title is the
// pane's state, which tests and the user read alike.
#pragma once

#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

class QLabel;
class QProgressBar;

namespace pelmora {

class UnavailableContent : public QWidget {
    Q_OBJECT

public:
    explicit UnavailableContent(QWidget* parent = nullptr);

    // Shows `title` under the symbol, and below it `description` (none: no line), or the busy
    // indicator when `busy` is set.
    void present(std::string_view symbol, const QString& title, const QString& description, bool busy = false);

    QString title() const;
    QString description() const;
    const std::string& symbol() const noexcept { return symbol_; }
    bool isBusy() const;

private:
    std::string symbol_;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QProgressBar* busy_ = nullptr;
};

}  // namespace pelmora
