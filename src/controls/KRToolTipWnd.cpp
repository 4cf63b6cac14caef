/*
 * Shows a text popup that takes neither focus nor mouse input and disappears by itself. Show with
 * a rectangle places the window and starts a one-shot timer, whose end leads through Timer to
 * Hide. IsHintMsg and IsHintEvent only sort messages and events by fixed lists and touch no state.
 */
#include "controls/KRToolTipWnd.h"
#include "controls/KRControlTypes.h"

#include <QPainter>

TKRToolTipWnd::TKRToolTipWnd(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                         | Qt::WindowTransparentForInput | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    FHideTimer.setSingleShot(true);
    connect(&FHideTimer, &QTimer::timeout, this, [this] { Timer(); });
}

TKRToolTipWnd::~TKRToolTipWnd()
{
    FHideTimer.stop();
}

void TKRToolTipWnd::Show(const QRect& rect, const QString& text)
{
    hide();
    TipText = text;
    QRect r = rect;
    // A rectangle 16 pixels high gives a window of 20.
    r.setBottom(r.bottom() + 4);
    setGeometry(r);
    show();
    update();
    FHideTimer.setInterval(HideDelay);
    // Starting a running timer begins the delay anew, so a tip shown again gets its full time.
    FHideTimer.start();
}

void TKRToolTipWnd::Show()
{
    if (!TipText.isEmpty() && !TipRect.isNull())
        Show(TipRect, TipText);
}

void TKRToolTipWnd::Hide()
{
    hide();
    FHideTimer.stop();
}

void TKRToolTipWnd::Timer()
{
    Hide();
}

bool TKRToolTipWnd::IsHintMsg(unsigned msg)
{
    switch (msg) {
    case 0x0008: // WM_KILLFOCUS
    case 0x0046: // WM_WINDOWPOSCHANGING
    case 0x0047: // WM_WINDOWPOSCHANGED
    case 0x0111: // WM_COMMAND
    case 0x020A: // WM_MOUSEWHEEL
    case 0xB000: // CM_ACTIVATE
    case 0xB001: // CM_DEACTIVATE
    case 0xB016: // CM_APPKEYDOWN
    case 0xB017: // CM_APPSYSCOMMAND
        return true;
    default:
        return false;
    }
}

bool TKRToolTipWnd::IsHintEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::FocusOut:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Wheel:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ApplicationStateChange:
    case QEvent::KeyPress:
    // Qt sends ShortcutOverride before a key press, and a key used as a shortcut does not arrive
    // as KeyPress, so both count.
    case QEvent::ShortcutOverride:
    case QEvent::Hide:
        return true;
    default:
        return false;
    }
}

void TKRToolTipWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), KRColorToQColor(Color, pal));
    // The one-pixel frame of the popup.
    p.setPen(KRColorToQColor(clInfoText, pal));
    // A one-pixel pen draws an outline one pixel wider and taller than the rectangle, so without
    // the -1 the right and bottom edges would fall outside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(KRColorToQColor(FontColor, pal));
    p.setFont(font());
    int flags = Qt::AlignCenter;
    flags |= SingleLine ? Qt::TextSingleLine : Qt::TextWordWrap;
    p.drawText(rect().adjusted(1, 1, -1, -1), flags, TipText);
}
