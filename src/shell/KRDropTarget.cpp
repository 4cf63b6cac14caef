/*
 * Reads file lists out of MIME data and turns a widget's Qt drag events into enter, over, leave
 * and drop steps. The event filter maps modifiers, buttons and actions to shift and effect bits,
 * calls the matching step and maps the returned effect back to a Qt action. FData links the steps:
 * it stays set after DragEnter only when the formats suit, DragOver and Drop answer no effect
 * while it is null, and leaving or dropping clears it. Paths are read at the drop, and already on
 * entry if GetDataOnEnter is set.
 */
#include "shell/KRDropTarget.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

namespace Krdroptarget {

using namespace Krdropsource;

namespace {

const QByteArray NautilusClipboard("x-special/nautilus-clipboard");

// The URL lines of a list: CR LF or LF separated, blank lines and "#" comments skipped.
void readUrlLines(QByteArrayView text, qsizetype from, QStringList& files, int& rejected)
{
    // Appends to files and adds to rejected without resetting either, so the caller has to start
    // both off.
    const QList<QByteArrayView> lines = [&] {
        QList<QByteArrayView> out;
        qsizetype start = from;
        while (start <= text.size()) {
            qsizetype end = text.indexOf('\n', start);
            if (end < 0)
                end = text.size();
            out << text.sliced(start, end - start);
            start = end + 1;
        }
        return out;
    }();
    for (QByteArrayView line : lines) {
        // Trimming also takes off the CR that splitting at LF leaves at the end of a CRLF line.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QString path = PathOfFileUrl(line);
        if (path.isEmpty())
            ++rejected;
        else
            files << path;
    }
}

// The text a newer GNOME file manager puts on the clipboard, or empty when the text is not it.
QByteArray nautilusText(const QMimeData* data)
{
    if (!data->hasText())
        return QByteArray();
    const QByteArray text = data->text().toUtf8();
    return text.startsWith(NautilusClipboard + '\n') ? text : QByteArray();
}

// Offset of the first URL line after the "copy"/"cut" line of a GNOME list.
qsizetype afterFirstLine(QByteArrayView text)
{
    const qsizetype nl = text.indexOf('\n');
    return nl < 0 ? text.size() : nl + 1;
}

} // namespace

bool HasFileFormats(const QMimeData* data)
{
    // Looks only at which formats are present, not at whether a URL in them is usable, so a drag
    // accepted here can still end with no file at the drop.
    return data && (data->hasFormat(QString::fromLatin1(MimeUriList)) || data->hasFormat(QString::fromLatin1(MimeGnomeCopied)) ||
                    !nautilusText(data).isEmpty());
}

bool ReadDropFiles(const QMimeData* data, QStringList& files, int* rejected)
{
    files.clear();
    int refused = 0;
    if (data) {
        // The first format present decides alone: a URI list with no local file is not followed by
        // a try at the others, and its URLs stay counted as refused.
        if (data->hasFormat(QString::fromLatin1(MimeUriList))) {
            readUrlLines(data->data(QString::fromLatin1(MimeUriList)), 0, files, refused);
        } else if (data->hasFormat(QString::fromLatin1(MimeGnomeCopied))) {
            const QByteArray text = data->data(QString::fromLatin1(MimeGnomeCopied));
            readUrlLines(text, afterFirstLine(text), files, refused);
        } else if (const QByteArray text = nautilusText(data); !text.isEmpty()) {
            // Two header lines stand before the URLs. The marker line has 28 characters and its
            // LF, so second is 29; a "copy" line adds 5, and reading starts at 34. The inner
            // offset counts from the slice, hence the sum.
            const qsizetype second = afterFirstLine(text);
            readUrlLines(text, second + afterFirstLine(QByteArrayView(text).sliced(second)), files, refused);
        }
    }
    if (rejected)
        *rejected = refused;
    return !files.isEmpty();
}

DWORD PreferredDropEffect(const QMimeData* data)
{
    if (!data)
        return DROPEFFECT_COPY;
    auto firstLineIsCut = [](QByteArrayView text) {
        const qsizetype nl = text.indexOf('\n');
        return (nl < 0 ? text : text.first(nl)).trimmed() == "cut";
    };
    // The mark is looked up apart from the URLs: a text/uri-list carries none, so data offering it
    // beside a GNOME or KDE format takes its paths from the list but cut or copy from the other.
    if (data->hasFormat(QString::fromLatin1(MimeGnomeCopied)))
        return firstLineIsCut(data->data(QString::fromLatin1(MimeGnomeCopied))) ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
    if (data->hasFormat(QString::fromLatin1(MimeKdeCut)))
        return data->data(QString::fromLatin1(MimeKdeCut)).trimmed() == "1" ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
    if (const QByteArray text = nautilusText(data); !text.isEmpty())
        return firstLineIsCut(QByteArrayView(text).sliced(afterFirstLine(text))) ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
    return DROPEFFECT_COPY;
}

DWORD EffectOfActions(Qt::DropActions actions)
{
    DWORD e = DROPEFFECT_NONE;
    if (actions & Qt::CopyAction)
        e |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction)
        e |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction)
        e |= DROPEFFECT_LINK;
    return e;
}

Qt::DropAction ActionOfEffect(DWORD effect)
{
    // Qt takes one action, so with several bits set copy goes before move and move before link.
    // DROPEFFECT_SCROLL is not looked at: that bit alone becomes IgnoreAction.
    if (effect & DROPEFFECT_COPY)
        return Qt::CopyAction;
    if (effect & DROPEFFECT_MOVE)
        return Qt::MoveAction;
    if (effect & DROPEFFECT_LINK)
        return Qt::LinkAction;
    return Qt::IgnoreAction;
}

} // namespace Krdroptarget

using namespace Krdroptarget;

TKRDropTarget::TKRDropTarget(QObject* parent) : QObject(parent)
{
    FScrollTimer = new QTimer(this);
    FScrollTimer->setInterval(100);
    connect(FScrollTimer, &QTimer::timeout, this, [this] { DoTargetScroll(); });
}

TKRDropTarget::~TKRDropTarget()
{
    Unregister();
}

bool TKRDropTarget::Register(QWidget* control)
{
    if (control && control == FControl)
        return true;
    // Runs before the null test, so Register(nullptr) also lets go of the present control.
    Unregister();
    if (!control)
        return false;
    FControl = control;
    control->setAcceptDrops(true);
    control->installEventFilter(this);
    return true;
}

void TKRDropTarget::Unregister()
{
    if (FControl) {
        FControl->removeEventFilter(this);
        FControl->setAcceptDrops(false);
    }
    FControl = nullptr;
}

bool TKRDropTarget::ScrollTimerActive() const
{
    return FScrollTimer->isActive();
}

DWORD TKRDropTarget::GetValidDropEffect(unsigned shift, QPoint& point, DWORD effect)
{
    // Leaves only effects that both the source and DragTypes allow. DragTypes starts at 0, so with
    // the built-in rule no drop effect is given until the owner sets it.
    effect &= DragTypes & (DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
    if (OnGetDropEffect) {
        // The handler's effect is returned as it stands: neither the mask nor the border test
        // below is applied to it.
        OnGetDropEffect(this, shift, point, effect);
        return effect;
    }
    DWORD result = DROPEFFECT_NONE;
    // Shift with Ctrl asks for a link and Shift alone for a move. A wish that is not allowed falls
    // through: Shift over a source offering copy and link gives a copy.
    if ((shift & dsShift) && (shift & dsCtrl) && (effect & DROPEFFECT_LINK))
        result = DROPEFFECT_LINK;
    else if ((shift & dsShift) && (effect & DROPEFFECT_MOVE))
        result = DROPEFFECT_MOVE;
    else if (effect & DROPEFFECT_COPY)
        result = DROPEFFECT_COPY;
    else if (effect & DROPEFFECT_MOVE)
        result = DROPEFFECT_MOVE;
    else if (effect & DROPEFFECT_LINK)
        result = DROPEFFECT_LINK;
    if (!FScrollH && !FScrollV)
        return result;
    const int w = FControl ? FControl->width() : 0;
    const int h = FControl ? FControl->height() : 0;
    // With a margin of 20 and a width of 200, x below 20 or above 180 is in the band. The bit is
    // added even to DROPEFFECT_NONE, so a spot that takes no drop can still scroll.
    if ((FScrollH && (point.x() < ScrollMargin || point.x() > w - ScrollMargin)) ||
        (FScrollV && (point.y() < ScrollMargin || point.y() > h - ScrollMargin)))
        result |= DROPEFFECT_SCROLL;
    return result;
}

DWORD TKRDropTarget::DragEnter(const QMimeData* data, unsigned shift, QPoint point, DWORD effect)
{
    ClearData();
    FData = data;
    FLastPos = point;
    if (!HasValidFormats()) {
        FData = nullptr;
        return DROPEFFECT_NONE;
    }
    FScrollH = FScrollV = true;
    if (GetDataOnEnter)
        DoGetData();
    effect = GetValidDropEffect(shift, point, effect);
    if (OnEnter)
        OnEnter(this, shift, point, effect);
    return effect;
}

DWORD TKRDropTarget::DragOver(unsigned shift, QPoint point, DWORD effect)
{
    if (!FData)
        return DROPEFFECT_NONE;
    effect = GetValidDropEffect(shift, point, effect);
    if (OnDragOver)
        OnDragOver(this, shift, point, effect);
    const bool scroll = (FScrollH || FScrollV) && (effect & DROPEFFECT_SCROLL);
    // Started only when idle: a restart at each move would put the next tick off for as long as
    // the pointer keeps moving.
    if (scroll && !FScrollTimer->isActive())
        FScrollTimer->start();
    else if (!scroll)
        FScrollTimer->stop();
    FLastPos = point;
    return effect;
}

void TKRDropTarget::DragLeave()
{
    ClearData();
    FScrollTimer->stop();
    FData = nullptr;
    if (OnLeave)
        OnLeave(this);
}

DWORD TKRDropTarget::Drop(const QMimeData* data, unsigned shift, QPoint point, DWORD effect)
{
    if (!FData)
        return DROPEFFECT_NONE;
    if (data)
        FData = data;
    FScrollTimer->stop();
    effect = GetValidDropEffect(shift, point, effect);
    // Reads afresh even if DragEnter already did. FData stays set until OnDrop has returned, so
    // the handler can still use it.
    if (DoGetData()) {
        if (OnDrop)
            OnDrop(this, shift, point, effect);
    } else {
        effect = DROPEFFECT_NONE;
        DoRefused();
    }
    FData = nullptr;
    return effect;
}

void TKRDropTarget::DoTargetScroll()
{
    // The timer works from the last point seen, since a resting pointer need not send moves. Each
    // axis is tested by itself, so a corner scrolls both ways at once.
    if (!OnScroll || !FControl)
        return;
    const int w = FControl->width(), h = FControl->height();
    int dy = 0, dx = 0;
    if (FLastPos.y() < ScrollMargin)
        dy = -1;
    else if (FLastPos.y() > h - ScrollMargin)
        dy = 1;
    if (FLastPos.x() < ScrollMargin)
        dx = -1;
    else if (FLastPos.x() > w - ScrollMargin)
        dx = 1;
    if (dx || dy)
        OnScroll(dx, dy);
}

int TKRDropTarget::PasteFromClipboard()
{
    // Only the wanted effect is read here, not the files, so a clipboard without files also
    // answers DROPEFFECT_COPY.
    QClipboard* c = QGuiApplication::clipboard();
    return c ? int(PreferredDropEffect(c->mimeData())) : 0;
}

bool TKRDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FControl)
        return false;
    auto shiftOf = [](const QDropEvent* e) {
        unsigned s = 0;
        const Qt::KeyboardModifiers m = e->modifiers();
        if (m & Qt::ShiftModifier)
            s |= dsShift;
        if (m & Qt::ControlModifier)
            s |= dsCtrl;
        if (m & Qt::AltModifier)
            s |= dsAlt;
        if (e->buttons() & Qt::LeftButton)
            s |= dsLeft;
        if (e->buttons() & Qt::RightButton)
            s |= dsRight;
        return s;
    };
    auto answer = [](QDropEvent* e, DWORD effect) {
        const Qt::DropAction a = ActionOfEffect(effect);
        if (a == Qt::IgnoreAction) {
            e->ignore();
        } else {
            e->setDropAction(a);
            e->accept();
        }
    };
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        const DWORD effect = DragEnter(e->mimeData(), shiftOf(e), e->position().toPoint(), EffectOfActions(e->possibleActions()));
        if (!FData) {
            e->ignore();
        } else {
            // Accepted even with no effect here, so that the moves keep coming: another point
            // (a folder item) may take the drop.
            e->setDropAction(ActionOfEffect(effect) == Qt::IgnoreAction ? Qt::CopyAction : ActionOfEffect(effect));
            e->accept();
        }
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        // The pointer is renewed from the current event; a null one stays null, or a drag refused
        // on entry would come alive again.
        FData = FData ? e->mimeData() : nullptr;
        answer(e, DragOver(shiftOf(e), e->position().toPoint(), EffectOfActions(e->possibleActions())));
        return true;
    }
    case QEvent::DragLeave:
        DragLeave();
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        answer(e, Drop(e->mimeData(), shiftOf(e), e->position().toPoint(), EffectOfActions(e->possibleActions())));
        return true;
    }
    default:
        return false;
    }
}

bool TKRDropFileTarget::DoGetData()
{
    ClearData();
    return ReadDropFiles(FData, Files, &Rejected);
}

bool TKRDropFileTarget::HasValidFormats() const
{
    return HasFileFormats(FData);
}

void TKRDropFileTarget::DoRefused()
{
    if (OnRefused)
        OnRefused(this, Rejected);
}

int TKRDropFileTarget::PasteFromClipboard()
{
    ClearData();
    QClipboard* c = QGuiApplication::clipboard();
    const QMimeData* data = c ? c->mimeData() : nullptr;
    // Rejected is filled in even when the answer is 0, so the caller can tell refused URLs from a
    // clipboard that held none.
    if (!ReadDropFiles(data, Files, &Rejected))
        return 0;
    return int(PreferredDropEffect(data));
}
