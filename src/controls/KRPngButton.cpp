/*
 * Paints an image button and turns mouse and enable events into presses, toggles and drop-down
 * menus. The event handlers ask SetState for a look, SetState settles it against the enabled,
 * latched and menu flags, and paintEvent picks the picture from FState. A left press goes through
 * DropDown, which can run Click at once when a menu is attached; otherwise a release inside the
 * button runs it. Pictures that paintEvent has to make are kept in the same fields as supplied
 * ones. A click handler or an open menu may destroy the button, which is why several methods test
 * a QPointer before touching members again.
 */
#include "controls/KRPngButton.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

QImage Argb(const QImage& img)
{
    // Null stays null. ARGB32 keeps colour unmultiplied by alpha, so the pixel loops below can
    // change one without the other.
    return img.isNull() ? QImage() : img.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

QImage KRTintImage(const QImage& src, const QColor& color, int a)
{
    QImage img = Argb(src);
    const int hr = color.red(), hg = color.green(), hb = color.blue();
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            // Blends each channel by weight a out of 255 and keeps alpha: red 200 toward 0 with a
            // = 64 gives 191 * 200 / 255 = 149.
            line[x] = qRgba(((255 - a) * qRed(p) + a * hr) / 255, ((255 - a) * qGreen(p) + a * hg) / 255,
                            ((255 - a) * qBlue(p) + a * hb) / 255, qAlpha(p));
        }
    }
    return img;
}

QImage KRHalfAlphaImage(const QImage& src)
{
    QImage img = Argb(src);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        // The shift rounds down: alpha 255 becomes 127 and alpha 1 becomes 0, while the colour
        // bits stay.
        for (int x = 0; x < img.width(); ++x)
            line[x] = (line[x] & 0x00FFFFFF) | (QRgb(qAlpha(line[x]) >> 1) << 24);
    }
    return img;
}

TKRPngButton::TKRPngButton(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    resize(32, 32);
}

void TKRPngButton::SetNormalImage(const QImage& img) { FImageNormal = Argb(img); AdjustBounds(); update(); }
void TKRPngButton::SetOverImage(const QImage& img) { FImageOver = Argb(img); AdjustBounds(); update(); }
void TKRPngButton::SetDownImage(const QImage& img) { FImageDown = Argb(img); AdjustBounds(); update(); }
void TKRPngButton::SetDisabledImage(const QImage& img) { FImageDisabled = Argb(img); AdjustBounds(); update(); }

void TKRPngButton::SetImages(const QImage* strip, int count, bool horizontal)
{
    if (!strip || strip->isNull()) {
        FImageNormal = FImageOver = FImageDown = FImageDisabled = QImage();
        return;
    }
    if (count < 1)
        return;
    // A one-cell strip replaces the normal picture alone; the other three stay as they are.
    if (count == 1) {
        FImageNormal = Argb(*strip);
        return;
    }
    const QImage s = Argb(*strip);
    // Division drops the remainder: a 130-pixel strip of 4 cells gives cells of 32 and leaves 2
    // columns unused. Cells past the fourth shrink the cell size but are not stored.
    const int cw = horizontal ? s.width() / count : s.width();
    const int ch = horizontal ? s.height() : s.height() / count;
    QImage* targets[] = {&FImageNormal, &FImageOver, &FImageDown, &FImageDisabled};
    for (int i = 0; i < 4; ++i) {
        if (i < count && cw > 0 && ch > 0)
            *targets[i] = s.copy(horizontal ? i * cw : 0, horizontal ? 0 : i * ch, cw, ch);
        else
            *targets[i] = QImage();
    }
}

// Treats s as a request, not a value to store: while the widget is disabled, normal turns into
// disabled, and over and down change nothing.
void TKRPngButton::SetState(TKRButtonState s)
{
    if (s == FState)
        return;
    const bool enabled = isEnabled();
    switch (s) {
    // Normal means at rest, so a latched button or one whose menu is open stays pressed.
    case qbsNormal:
        if (!enabled)
            FState = qbsDisabled;
        else
            FState = (FDown || FDroppedDown) ? qbsDown : qbsNormal;
        break;
    case qbsOver:
        if (enabled && (FCheckButton || !FDown))
            FState = qbsOver;
        break;
    case qbsDown:
        if (enabled)
            FState = qbsDown;
        break;
    case qbsDisabled:
        FState = qbsDisabled;
        break;
    }
    repaint();
}

void TKRPngButton::SetLayout(TKRBtnTextLayout l)
{
    if (l == FLayout)
        return;
    FLayout = l;
    AdjustBounds();
    update();
}

void TKRPngButton::SetTransparent(bool v)
{
    if (v == FTransparent)
        return;
    FTransparent = v;
    update();
}

void TKRPngButton::SetDown(bool v)
{
    if (v == FDown)
        return;
    // Must change before SetState, which reads FDown and would otherwise keep a released button
    // pressed.
    FDown = v;
    SetState(v ? qbsDown : qbsNormal);
}

void TKRPngButton::SetShowText(bool v)
{
    if (v == FShowText)
        return;
    FShowText = v;
    AdjustBounds();
    update();
}

void TKRPngButton::SetSpacing(int v)
{
    if (v == FSpacing)
        return;
    FSpacing = v;
    AdjustBounds();
    update();
}

void TKRPngButton::SetHighlightColor(TColor c)
{
    if (c == FHighlightColor)
        return;
    FHighlightColor = c;
    // A null over picture makes the next hot paint tint again with the new colour. One given
    // through SetOverImage is dropped too.
    FImageOver = QImage();
    update();
}

void TKRPngButton::SetHighlightIntense(int v)
{
    if (v == FHighlightIntense || v < 0 || v > 255)
        return;
    FHighlightIntense = v;
    FImageOver = QImage();
    update();
}

void TKRPngButton::SetCheckButton(bool v)
{
    if (v == FCheckButton)
        return;
    FCheckButton = v;
    update();
}

void TKRPngButton::SetCenter(bool v)
{
    if (v == FCenter)
        return;
    FCenter = v;
    update();
}

void TKRPngButton::SetAutoSize(bool v)
{
    FAutoSize = v;
    AdjustBounds();
}

void TKRPngButton::SetCaption(const QString& s)
{
    if (s == FCaption)
        return;
    FCaption = s;
    AdjustBounds();
    update();
}

void TKRPngButton::SetColor(TColor c)
{
    FColor = c;
    update();
}

// Sizes the button from the normal picture, the caption and the layout. With a 24 x 24 picture, a
// caption 40 wide and 14 high, spacing 4 and qtlRight, w is 24 + 44 = 68 and h stays 24.
void TKRPngButton::AdjustBounds()
{
    if (!FAutoSize)
        return;
    int w = FImageNormal.width(), h = FImageNormal.height();
    if (FShowText) {
        const QFontMetrics fm(font());
        const int th = fm.height();
        const int tw = fm.horizontalAdvance(FCaption);
        switch (FLayout) {
        case qtlTop: case qtlBottom:
            h += th + FSpacing;
            if (w < tw)
                w = tw + FSpacing;
            break;
        case qtlLeft: case qtlRight:
            w += tw + FSpacing;
            if (h < th)
                h = fm.boundingRect(FCaption).height() + FSpacing;
            break;
        case qtlCenter:
            if (h < th)
                h = th + FSpacing;
            if (w < tw)
                w = tw + FSpacing;
            break;
        }
    }
    // Room for the one-pixel shift that paintEvent uses in place of a missing pressed picture.
    if (FImageDown.isNull()) {
        ++w;
        ++h;
    }
    // With no picture and the caption hidden, w and h are at most 1, and the current size stays.
    if (w >= 2 && h >= 2)
        resize(w, h);
}

void TKRPngButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int W = width(), H = height();
    if (!FTransparent)
        p.fillRect(rect(), KRColorToQColor(FColor, palette()));
    const int nw = FImageNormal.width(), nh = FImageNormal.height();
    const bool pressOffset = FState == qbsDown && FImageDown.isNull();
    if (!FImageNormal.isNull()) {
        int x = FCenter ? (W - nw) / 2 : 0;
        int y = FCenter ? (H - nh) / 2 : 0;
        if (FShowText) {
            switch (FLayout) {
            // The layout names the caption's side, so qtlLeft puts the picture at the right edge,
            // one pixel in to leave room for the press shift.
            case qtlLeft: x = W - nw - 1; y = (H - nh) / 2; break;
            case qtlRight: y = (H - nh) / 2; break;
            case qtlTop: x = (W - nw) / 2; y = H - nh - 1; break;
            case qtlBottom: x = (W - nw) / 2; break;
            case qtlCenter: x = (W - nw) / 2; y = (H - nh) / 2; break;
            }
        }
        if (pressOffset) {
            ++x;
            ++y;
        }
        bool drawn = false;
        if (FState == qbsOver) {
            // Made on the first hot paint and kept, so later paints reuse it. At intensity 0
            // nothing is made and the normal picture is drawn.
            if (FImageOver.isNull() && FHighlightIntense > 0)
                FImageOver = KRTintImage(FImageNormal, KRColorToQColor(FHighlightColor, palette()), FHighlightIntense);
            if (!FImageOver.isNull()) {
                p.drawImage(x, y, FImageOver);
                drawn = true;
            }
        } else if (FState == qbsDown) {
            if (!FImageDown.isNull()) {
                p.drawImage(x, y, FImageDown);
                drawn = true;
            }
        } else if (FState == qbsDisabled) {
            if (FImageDisabled.isNull())
                FImageDisabled = KRHalfAlphaImage(FImageNormal);
            p.drawImage(x, y, FImageDisabled);
            drawn = true;
        }
        if (!drawn)
            p.drawImage(x, y, FImageNormal);
    }
    if (FShowText) {
        const QFontMetrics fm(font());
        const int th = fm.height();
        const int tw = fm.horizontalAdvance(FCaption);
        QRect r;
        switch (FLayout) {
        case qtlLeft: r = QRect(QPoint(0, (H - th) / 2), QPoint(tw, H)); break;
        case qtlRight: r = QRect(QPoint(nw + FSpacing, (H - th) / 2), QPoint(W, H)); break;
        case qtlTop: r = QRect(QPoint((W - tw) / 2, 0), QPoint(W, th)); break;
        case qtlBottom: r = QRect(QPoint((W - tw) / 2, nh + FSpacing), QPoint(W, H)); break;
        case qtlCenter: r = QRect(QPoint((W - tw) / 2, (H - th) / 2), QPoint(W, H)); break;
        }
        if (pressOffset)
            r.translate(1, 1);
        p.setPen(KRColorToQColor(isEnabled() ? clBtnText : clGrayText, palette()));
        p.setClipRect(r);
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, FCaption);
    }
}

void TKRPngButton::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    // The press that dismisses the popup may also reach the button; dropping that one press stops
    // the menu from opening again straight away.
    if (FSwallowPress && rect().contains(pt)) {
        FSwallowPress = false;
        return;
    }
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), pt.x(), pt.y());
    if (e->button() == Qt::LeftButton && isEnabled()) {
        // Arms the click for the release. DropDown clears it when it runs Click itself, so the
        // release does not click a second time.
        FClicked = true;
        QPointer<TKRPngButton> self(this);
        if (!FDown) {
            SetState(qbsDown);
            DropDown();
        }
        if (self)
            FMouseIsDown = true;
    }
}

void TKRPngButton::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    // The hot flag follows the mouse while a button is held (no enter/leave during a press).
    if (e->buttons() & Qt::LeftButton)
        FHot = rect().contains(pt);
    if (FState != qbsDisabled) {
        if (!FHot && FState == qbsDown)
            SetState(qbsNormal);
        else if (FHot && FState == qbsNormal)
            SetState((e->buttons() & Qt::LeftButton) ? qbsDown : qbsOver);
    }
    if (OnMouseMove)
        OnMouseMove(this, e->button(), e->modifiers(), pt.x(), pt.y());
}

void TKRPngButton::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    QPointer<TKRPngButton> self(this);
    if (e->button() == Qt::LeftButton && FClicked) {
        FClicked = false;
        if (rect().contains(pt))
            Click();
        if (!self)
            return;
    }
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), pt.x(), pt.y());
    if (self && FMouseIsDown) {
        FMouseIsDown = false;
        // Settles the look after the click: a check button that Click has just latched stays down.
        SetState(qbsNormal);
    }
}

void TKRPngButton::DropDown()
{
    // FInMenu blocks a second menu while Click is still running the first.
    FDroppedDown = FDropDownMenu && !FInMenu;
    if (!FDroppedDown)
        return;
    FClicked = false;
    QPointer<TKRPngButton> self(this);
    Click();
    if (self)
        FDroppedDown = false;
}

void TKRPngButton::Click()
{
    QPointer<TKRPngButton> self(this);
    if (!FCheckButton && FDropDownMenu) {
        FInMenu = true;
        // While this is set, SetState(qbsNormal) resolves to pressed, so the mouse leaving does
        // not lift the button under an open menu.
        FDroppedDown = true;
        SetState(qbsDown);
        QPoint pos = mapToGlobal(QPoint(0, height()));
        int align = 0;
        if (OnDropDown)
            OnDropDown(this, pos, align);
        if (!self || !FDropDownMenu)
            return;
        if (!KRExecPopupMenu(this, FDropDownMenu, pos, align))
            return;
        // Cleared first, or SetState would keep the pressed look.
        FDroppedDown = false;
        SetState(qbsNormal);
        FSwallowPress = true;
        // The zero timer clears the flag on a later pass of the event loop, so only a press
        // arriving right after the menu closes is swallowed. With this as context, Qt drops the
        // timer if the button dies.
        QTimer::singleShot(0, this, [this] { FSwallowPress = false; });
        FInMenu = false;
        return;
    }
    if (FState == qbsDown && !FDroppedDown && !FCheckButton) {
        SetState(qbsNormal);
    } else if (FCheckButton) {
        // Toggles the latch directly and leaves FState alone; the SetState(qbsNormal) in
        // mouseReleaseEvent then turns it into the pressed or resting look.
        FDown = !FDown;
        repaint();
    }
    if (OnClick)
        OnClick(this);
    if (self)
        FInMenu = false;
}

void TKRPngButton::enterEvent(QEnterEvent*)
{
    FHot = true;
    SetState(qbsOver);
}

void TKRPngButton::leaveEvent(QEvent*)
{
    FHot = false;
    SetState(qbsNormal);
}

void TKRPngButton::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Qt sends this after the change, so isEnabled already gives the new value; a latched button
    // comes back pressed.
    if (e->type() == QEvent::EnabledChange)
        SetState(isEnabled() ? qbsNormal : qbsDisabled);
    else if (e->type() == QEvent::FontChange)
        AdjustBounds();
}

