// Desktop: the three services of the desktop session the interface hands things to — the
// clipboard, the handler of web addresses and the file manager — behind one seam, so tests
// record what would have left the application instead of touching the real session.
// `Desktop::system()` is the real one; RecordingDesktop (RecordingDesktop.h) records.
//
// GUI thread only (the clipboard belongs to it).
#pragma once

#include <QString>
#include <QUrl>

namespace pelmora {

class Desktop {
public:
    virtual ~Desktop() = default;

    // Replaces whatever the clipboard held with `text`, as plain text only.
    virtual void copyText(const QString& text) = 0;
    // Opens `address` with the desktop's default handler; false when none took it.
    virtual bool openAddress(const QUrl& address) = 0;
    // Shows the file in the file manager, selected where the file manager can do that, else
    // its folder; false when nothing could be shown.
    virtual bool revealFile(const QString& path) = 0;

    // The desktop session this process runs in.
    static Desktop& system();
};

}  // namespace pelmora
