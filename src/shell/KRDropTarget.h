// Accepting file drops on a control and reading file lists from drops and from the clipboard,
// in the formats of KRDropSource.h and the ones other file managers put there.  Only local
// files are taken: a URL of another scheme or machine is counted as refused, never turned into a
// path.  Main thread.
#pragma once

#include "shell/KRDropSource.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <functional>

class QMimeData;
class QTimer;
class QWidget;

namespace Krdroptarget {

// Shift-state bits of the drop events; the same values as the file list's TShiftState.
enum : unsigned { dsShift = 1, dsAlt = 2, dsCtrl = 4, dsLeft = 8, dsRight = 16 };

// The local files a drop or the clipboard offers, in order: text/uri-list, else the GNOME
// copied-files list, else the clipboard text newer GNOME file managers write
// ("x-special/nautilus-clipboard", "copy"/"cut", the URLs).  `rejected` (may be null) gets the
// number of URLs that were no local file.  True when at least one file was read.
bool ReadDropFiles(const QMimeData* data, QStringList& files, int* rejected = nullptr);
// Whether the data holds any of the formats above.
bool HasFileFormats(const QMimeData* data);
// The effect the clipboard's files ask for: DROPEFFECT_MOVE after a cut in this or another
// program, DROPEFFECT_COPY otherwise.
DWORD PreferredDropEffect(const QMimeData* data);
// The effect set of Qt's actions and back.
DWORD EffectOfActions(Qt::DropActions actions);
Qt::DropAction ActionOfEffect(DWORD effect);

} // namespace Krdroptarget

class TKRDropTarget : public QObject {
    Q_OBJECT
public:
    // (sender, shift state, point in the control's client coordinates, effect in and out)
    using TDropTargetEvent = std::function<void(TKRDropTarget* sender, unsigned shift, QPoint& point, DWORD& effect)>;

    explicit TKRDropTarget(QObject* parent = nullptr);
    ~TKRDropTarget() override;

    TDragTypes DragTypes = 0;
    bool GetDataOnEnter = false;
    int ScrollMargin = 20;
    TDropTargetEvent OnEnter;
    TDropTargetEvent OnDragOver;
    TDropTargetEvent OnDrop;
    TDropTargetEvent OnGetDropEffect; // replaces the built-in effect rule
    std::function<void(TKRDropTarget* sender)> OnLeave;
    // One line step of the control while a drag rests in a border band: dy -1 up, +1 down,
    // dx -1 left, +1 right.  Every 100 ms.
    std::function<void(int dx, int dy)> OnScroll;

    // Binds the target to a control (its drops come here); the same control again does
    // nothing, another control is unbound first.  False for a null control.
    bool Register(QWidget* control);
    void Unregister();
    QWidget* Control() const { return FControl; }

    // The built-in effect rule (or OnGetDropEffect), masked by DragTypes; adds DROPEFFECT_SCROLL
    // in the border bands while scrolling is possible.
    DWORD GetValidDropEffect(unsigned shift, QPoint& point, DWORD effect);

    // The steps of a drag over the control; the event filter calls them, tests may too.  Each
    // returns the effect answered.  `data` stays valid until the drag leaves or drops.
    DWORD DragEnter(const QMimeData* data, unsigned shift, QPoint point, DWORD effect);
    DWORD DragOver(unsigned shift, QPoint point, DWORD effect);
    void DragLeave();
    DWORD Drop(const QMimeData* data, unsigned shift, QPoint point, DWORD effect);
    bool Dragging() const { return FData != nullptr; }
    bool ScrollTimerActive() const;

    // Reads the clipboard: 0 when it holds no files (the base answers the preferred effect).
    virtual int PasteFromClipboard();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual bool DoGetData() = 0;
    virtual void ClearData() = 0;
    virtual bool HasValidFormats() const = 0;
    // A drop whose data could not be read (no usable file): the target may tell the user.
    virtual void DoRefused() {}
    void DoTargetScroll();

    const QMimeData* FData = nullptr; // the data of the drag in progress, not owned
    QPointer<QWidget> FControl;
    QPoint FLastPos;
    bool FScrollH = false, FScrollV = false;
    QTimer* FScrollTimer = nullptr;
};

class TKRDropFileTarget : public TKRDropTarget {
    Q_OBJECT
public:
    using TKRDropTarget::TKRDropTarget;

    QStringList Files;  // the dropped or pasted paths
    int Rejected = 0;   // URLs of the last drop or paste that were no local file
    // Told when a drop brought no local file at all (with the number of URLs refused).
    std::function<void(TKRDropFileTarget* sender, int rejected)> OnRefused;

    void ClearData() override
    {
        Files.clear();
        Rejected = 0;
    }
    // 0 without files on the clipboard; else DROPEFFECT_MOVE after a cut, DROPEFFECT_COPY
    // otherwise.
    int PasteFromClipboard() override;

protected:
    bool DoGetData() override;
    bool HasValidFormats() const override;
    void DoRefused() override;
};
