/*
 * Sets the label up once, as plain text, so markup inside a note is shown literally and not
 * interpreted.
 */
#include <Inspector/InspectorNote.h>

#include <Common/ChromeText.h>

namespace pelmora {

InspectorNote::InspectorNote(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    chrome::setTextStyle(this, chrome::TextStyle::caption, Tone::secondary);
}

}  // namespace pelmora
