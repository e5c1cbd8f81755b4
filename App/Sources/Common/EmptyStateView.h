// EmptyStateView: what a pane shows when it has nothing to show yet: a symbol, a title and a
// description, centred. A pane keeps one and changes its content as its state changes.
//
// The texts are the interface's own, but panes may put crawled names into descriptions: every
// text is plain.
#pragma once

#include <QString>
#include <QWidget>

#include <string>
#include <string_view>

class QLabel;

namespace pelmora {

class EmptyStateView : public QWidget {
    Q_OBJECT

public:
    explicit EmptyStateView(QWidget* parent = nullptr);

    void setContent(const QString& title, std::string_view symbol, const QString& description);

    QString title() const;
    QString description() const;
    const std::string& symbol() const noexcept { return symbol_; }

private:
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    std::string symbol_;
};

}  // namespace pelmora
