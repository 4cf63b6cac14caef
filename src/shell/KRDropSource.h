// Handing files to other programs (and to ourselves) by drag and drop and through the
// clipboard, in the formats the desktop's file managers read and write:
//   text/uri-list                   file:// URLs, percent-encoded bytes of the path, CRLF lines
//   x-special/gnome-copied-files    "copy" or "cut", then the URLs, LF-separated
//   application/x-kde-cutselection  "1" when the files were cut
//   text/plain                      the paths, one a line (for pasting into a text field)
// A name that is not valid UTF-8 travels as its very bytes (%XX), never as a replacement
// character, so the receiver acts on the file the user saw.  Main thread.
#pragma once

#include "platform/Win32.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

// Effects a drag allows; the bits are the DROPEFFECT_* values.
enum TDragType : unsigned { dtCopy = DROPEFFECT_COPY, dtMove = DROPEFFECT_MOVE, dtLink = DROPEFFECT_LINK };
using TDragTypes = unsigned;

namespace Krdropsource {

extern const char* const MimeUriList;        // "text/uri-list"
extern const char* const MimeGnomeCopied;    // "x-special/gnome-copied-files"
extern const char* const MimeKdeCut;         // "application/x-kde-cutselection"

// "file://" + the path's bytes, percent-encoded except for unreserved characters and "/".
QByteArray FileUrlOfPath(const QString& path);
// The local path a URL names, or an empty text when it names none: another scheme, a host
// other than this machine, a relative or NUL-holding path.  The path comes back lexically
// cleaned ("." and ".." resolved) and never as "/" alone, since "/" has no name to copy under.
QString PathOfFileUrl(QByteArrayView url);

// The MIME data of a file list: every format above.  effect DROPEFFECT_MOVE marks a cut; any
// other value a copy.  The caller owns the result (QClipboard and QDrag take it over).
QMimeData* CreateFileMimeData(const QStringList& paths, DWORD effect);

// Drag result of an action: 0 copied, 1 moved, 2 linked, 3 cancelled or an action the drag
// did not allow.
int DragResultOf(Qt::DropAction action, TDragTypes allowed);

} // namespace Krdropsource

// The file-list drag source: one per main window, kept for its lifetime.
class TKRDropFileSource {
public:
    TDragTypes DragTypes = dtCopy;
    QStringList Files;
    int ImageHotSpotX = 16;
    int ImageHotSpotY = 16;

    const QImage& Image() const { return FImage; }
    void SetImage(const QImage& image) { FImage = image; }
    bool ShowImage() const { return FShowImage; }
    // An empty image cannot be shown: true turns back to false then.
    void SetShowImage(bool show) { FShowImage = show && !FImage.isNull(); }

    // Runs a drag from `source` (blocking: a nested event loop until the drop).  The result as
    // DragResultOf; 5 when there is nothing to drag.
    int Execute(QWidget* source);
    // The last effect the drag reported while it moved (for a feedback cursor).
    std::function<void(DWORD effect)> OnFeedback;

    // Put Files on the clipboard as cut or copied.  False (clipboard untouched) without files.
    bool CutToClipboard() { return CutOrCopyToClipboard(DROPEFFECT_MOVE); }
    bool CopyToClipboard() { return CutOrCopyToClipboard(DROPEFFECT_COPY); }
    bool CutOrCopyToClipboard(DWORD effect);

private:
    QImage FImage;
    bool FShowImage = false;
};
