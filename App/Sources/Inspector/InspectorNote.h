// InspectorNote: an explanation in the caption style and the secondary colour, wrapped across
// the full width. Plain text. GUI thread only.
#pragma once

#include <QLabel>
#include <QString>

namespace pelmora {

class InspectorNote : public QLabel {
    Q_OBJECT

public:
    explicit InspectorNote(const QString& text, QWidget* parent = nullptr);
};

}  // namespace pelmora
