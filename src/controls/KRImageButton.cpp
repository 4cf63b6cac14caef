/*
 * Draws a button from a strip of one to four equally large state cells with an optional caption,
 * and opens a popup menu at a chosen alignment. Setters store a value, refit the widget through
 * AdjustSize where the value affects its size, and request a paint. Mouse events maintain FHot,
 * FState and FClicked, from which the paint code picks the cell and the pressed look. A press on a
 * button with a menu opens it at once, while other buttons act on release, both through Click. The
 * menu's nested event loop or a click handler may destroy the button, so QPointer guards decide
 * whether members may still be touched afterwards.
 */
#include "controls/KRImageButton.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

// Shifts pos by the menu's size hint according to the align bits: 0x4 centres it horizontally, 0x8
// puts its right edge at pos, 0x10 centres it vertically and 0x20 puts its bottom edge there. With
// 0x4 and 0x20, a 120 by 80 menu at (500, 300) opens at (440, 220). Returns false when owner was
// destroyed while the menu was open; the caller must then leave its members alone.
bool KRExecPopupMenu(QWidget* owner, QMenu* menu, QPoint pos, int align)
{
    if (!menu)
        return true;
    const QSize hint = menu->sizeHint();
    if (align & 0x4)
        pos.rx() -= hint.width() / 2;
    else if (align & 0x8)
        pos.rx() -= hint.width();
    if (align & 0x10)
        pos.ry() -= hint.height() / 2;
    else if (align & 0x20)
        pos.ry() -= hint.height();
    QPointer<QWidget> guard(owner);
    menu->exec(pos);
    return !guard.isNull();
}

// Cells are ordered normal, hot, disabled, pressed, and a strip may stop early. A state without a
// cell falls through to a later test: pressed and hot with n = 3 gives cell 1, and disabled with n
// = 2 gives cell 0.
int KRImageButtonCell(int n, bool pressed, bool hot, bool enabled)
{
    if (n < 2)
        return 0;
    if (pressed && n > 3)
        return 3;
    if (hot && enabled)
        return 1;
    if (!enabled && n > 2)
        return 2;
    return 0;
}

TKRImageButton::TKRImageButton(QWidget* parent) : QWidget(parent)
{
    // Without tracking, move events arrive only while a button is held, and mouseMoveEvent could
    // not set FHot on a plain hover.
    setMouseTracking(true);
    resize(48, 48);
    AdjustSize();
}

QSize TKRImageButton::CellSize() const
{
    if (FImage.isNull())
        return QSize(0, 0);
    // Integer division: a strip 100 wide with 3 cells gives cells of 33, and the last column is
    // never drawn. SetNumImages refuses values outside 1 to 4, which keeps zero out of the
    // divisor.
    if (FImagesLayout == qilHorizontal)
        return QSize(FImage.width() / FNumImages, FImage.height());
    return QSize(FImage.width(), FImage.height() / FNumImages);
}

void TKRImageButton::SetImage(const QImage& img)
{
    FImage = img.isNull() ? QImage() : img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ImageChanges();
}

void TKRImageButton::ImageChanges()
{
    // SetImage has already converted its picture; this covers an FImage that reaches here in
    // another format.
    if (!FImage.isNull() && FImage.format() != QImage::Format_ARGB32_Premultiplied)
        FImage = FImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    AdjustSize();
    update();
}

void TKRImageButton::SetNumImages(int n)
{
    if (n == FNumImages || n < 1 || n > 4)
        return;
    FNumImages = n;
    AdjustSize();
    update();
}

void TKRImageButton::SetState(TKRButtonState s)
{
    if (s == FState)
        return;
    FState = s;
    // Paints at once instead of queueing, so the pressed look is on screen before Click enters the
    // menu's event loop.
    repaint();
}

void TKRImageButton::SetTextLayout(TKRBtnTextLayout l)
{
    if (l == FTextLayout)
        return;
    FTextLayout = l;
    AdjustSize();
    update();
}

void TKRImageButton::SetTransparent(bool v)
{
    if (v == FTransparent)
        return;
    FTransparent = v;
    update();
}

void TKRImageButton::SetDown(bool v)
{
    if (v == FDown)
        return;
    FDown = v;
    update();
}

void TKRImageButton::SetShowText(bool v)
{
    if (v == FShowText)
        return;
    FShowText = v;
    AdjustSize();
    update();
}

void TKRImageButton::SetStretch(bool v)
{
    // Stretching fits the picture to the widget and auto-sizing fits the widget to the picture, so
    // the two exclude each other. Turn one off before turning on the other, or the call is
    // ignored.
    if (v == FStretch || (FAutoSize && v))
        return;
    FStretch = v;
    update();
}

void TKRImageButton::SetProportional(bool v)
{
    if (v == FProportional)
        return;
    FProportional = v;
    update();
}

void TKRImageButton::SetSpacing(int v)
{
    if (v == FSpacing)
        return;
    FSpacing = v;
    AdjustSize();
    update();
}

void TKRImageButton::SetDropDownMenu(QMenu* m)
{
    if (m == FDropDownMenu)
        return;
    FDropDownMenu = m;
    update();
}

void TKRImageButton::SetImagesLayout(TKRBtnImagesLayout l)
{
    if (l == FImagesLayout)
        return;
    FImagesLayout = l;
    AdjustSize();
    update();
}

void TKRImageButton::SetAutoSize(bool v)
{
    if (v == FAutoSize || (FStretch && v))
        return;
    FAutoSize = v;
    AdjustSize();
}

void TKRImageButton::SetCaption(const QString& s)
{
    if (s == FCaption)
        return;
    FCaption = s;
    AdjustSize();
    update();
}

void TKRImageButton::SetFontColor(TColor c)
{
    FFontColor = c;
    update();
}

// Fits the widget to one cell plus the caption. A 32 by 32 cell with a 50 by 14 caption below it
// and a spacing of 4 gives 50 by 50. The result is at least 2 by 2, even without picture and
// caption.
void TKRImageButton::AdjustSize()
{
    if (!FAutoSize)
        return;
    QSize cell = CellSize();
    int w = cell.width(), h = cell.height();
    if (FShowText) {
        const QFontMetrics fm(font());
        const int tw = fm.horizontalAdvance(FCaption);
        const int th = fm.height();
        switch (FTextLayout) {
        case qtlTop: case qtlBottom:
            h += FSpacing + th;
            w = std::max(w, tw);
            break;
        case qtlLeft: case qtlRight:
            w += FSpacing + tw;
            h = std::max(h, th);
            break;
        case qtlCenter:
            w = std::max(w, tw);
            h = std::max(h, th);
            break;
        }
    }
    resize(std::max(w, 2), std::max(h, 2));
}

// A menu button looks pressed only while its menu is open. A check button stays pressed while
// FDown is set. Otherwise the pointer must also be over the button, so dragging off it releases
// the look without ending the press.
bool TKRImageButton::IsPressedLook() const
{
    if (FDropDownMenu)
        return FDroppedDown;
    if (FCheckButton)
        return FDown || (FState == qbsDown && FHot);
    return FState == qbsDown && FHot;
}

void TKRImageButton::paintEvent(QPaintEvent*)
{
    const int W = width(), H = height();
    QFont textFont = font();
    textFont.setStyleStrategy(QFont::NoAntialias);
    const QFontMetrics fm(textFont);
    const int tw = FShowText ? fm.horizontalAdvance(FCaption) : 0;
    const int th = FShowText ? fm.height() : 0;

    // Picture and caption are composed here first, so the fade of a disabled button applies once
    // to the finished result. The size is at least 1 by 1 because a painter cannot open an empty
    // image.
    QImage buffer(std::max(W, 1), std::max(H, 1), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(0);
    QPainter bp(&buffer);
    const QSize cell = CellSize();
    QRect dest(0, 0, 0, 0);
    const bool pressed = IsPressedLook();
    if (cell.width() > 0 && cell.height() > 0) {
        const int sp = FSpacing;
        const int cw = cell.width(), ch = cell.height();
        const int index = KRImageButtonCell(FNumImages, pressed, FHot, isEnabled());
        const QRect src = FImagesLayout == qilHorizontal ? QRect(index * cw, 0, cw, ch) : QRect(0, index * ch, cw, ch);
        if (FStretch) {
            int l = 0, t = 0, r = W, b = H;
            if (FShowText) {
                switch (FTextLayout) {
                case qtlLeft: l = sp + tw; break;
                case qtlRight: r = W - sp - tw; break;
                case qtlTop: t = sp + th; break;
                case qtlBottom: b = H - sp - th; break;
                case qtlCenter: break;
                }
            }
            int dw = r - l, dh = b - t;
            // Keeps the cell's proportions and centres it in the free area. A 50 by 50 cell in a
            // 200 by 100 area becomes 100 by 100, starting 50 from the left.
            if (FProportional && dw > 0 && dh > 0) {
                if (double(dh) / dw > double(ch) / cw) {
                    const int nh = dw * ch / cw;
                    t += (dh - nh) / 2;
                    dh = nh;
                } else {
                    const int nw = dh * cw / ch;
                    l += (dw - nw) / 2;
                    dw = nw;
                }
            }
            dest = QRect(l, t, std::max(dw, 0), std::max(dh, 0));
            bp.setRenderHint(QPainter::SmoothPixmapTransform);
            bp.drawImage(dest, FImage, src);
        } else {
            int x = 0, y = 0;
            if (FShowText) {
                switch (FTextLayout) {
                // Picture, spacing and caption are centred as one group. With W = 100, spacing 4,
                // a caption of 40 and a cell of 16, the picture starts at 64 and the caption later
                // at 20.
                case qtlLeft: x = (W - (sp + tw + cw)) / 2 + sp + tw; y = (H - ch) / 2; break;
                case qtlRight: x = (W - (sp + tw + cw)) / 2; y = (H - ch) / 2; break;
                case qtlTop: x = (W - cw) / 2; y = (H - (sp + th + ch)) / 2 + sp + th; break;
                case qtlBottom: x = (W - cw) / 2; y = (H - (sp + th + ch)) / 2; break;
                case qtlCenter: break;
                }
            }
            bp.drawImage(QPoint(x, y), FImage, src);
            dest = QRect(x, y, cw, ch);
        }
        if (pressed && FNumImages < 4) {
            // No pressed cell: darken the picture to 60 %.
            bp.end();
            // Runs before the caption is drawn, so the text keeps its colour. Lowering the colours
            // while keeping alpha leaves valid premultiplied pixels; a channel of 200 becomes 120.
            for (int yy = 0; yy < buffer.height(); ++yy) {
                auto* line = reinterpret_cast<QRgb*>(buffer.scanLine(yy));
                for (int xx = 0; xx < buffer.width(); ++xx) {
                    const QRgb p = line[xx];
                    line[xx] = qRgba(qRed(p) * 6 / 10, qGreen(p) * 6 / 10, qBlue(p) * 6 / 10, qAlpha(p));
                }
            }
            bp.begin(&buffer);
        }
    }
    if (FShowText) {
        int x = 0, y = 0;
        switch (FTextLayout) {
        case qtlLeft: x = dest.left() - FSpacing - tw; y = (H - th) / 2; break;
        // Adds the width to left() because QRect::right() lies one pixel short of the real edge.
        case qtlRight: x = dest.left() + dest.width() + FSpacing; y = (H - th) / 2; break;
        case qtlTop: x = (W - tw) / 2; y = dest.top() - FSpacing - th; break;
        case qtlBottom: x = (W - tw) / 2; y = dest.top() + dest.height() + FSpacing; break;
        case qtlCenter: x = (W - tw) / 2; y = (H - th) / 2; break;
        }
        if (y < 0)
            y = 0;
        else if (y + th > H)
            y = H - th;
        if (x < 0)
            x = 0;
        else if (x + tw > W)
            x = W - tw;
        bp.setFont(textFont);
        bp.setPen(KRColorToQColor(FHot && isEnabled() ? FTextHotColor : FFontColor, palette()));
        bp.drawText(x, y + fm.ascent(), FCaption);
    }
    bp.end();
    QPainter p(this);
    p.setOpacity(isEnabled() ? 1.0 : 130 / 255.0);
    p.drawImage(0, 0, buffer);
}

void TKRImageButton::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (FSwallowPress && rect().contains(pt)) {
        FSwallowPress = false;
        return;
    }
    if (OnMouseDown)
        OnMouseDown(this, e->button(), e->modifiers(), pt.x(), pt.y());
    if (e->button() == Qt::LeftButton && isEnabled()) {
        FClicked = true;
        if (rect().contains(pt))
            FHot = true;
        if (FState == qbsNormal)
            SetState(qbsDown);
        // Must stay last: the menu may destroy the button while it is open.
        DropDown();
    }
}

void TKRImageButton::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    const bool inside = pt.x() >= 0 && pt.y() >= 0 && pt.x() <= width() && pt.y() <= height();
    if (!inside) {
        if ((e->buttons() & Qt::LeftButton) && FHot) {
            FHot = false;
            repaint();
        }
    } else if (!FHot) {
        FHot = true;
        repaint();
    }
    if (OnMouseMove)
        OnMouseMove(this, e->button(), e->modifiers(), pt.x(), pt.y());
}

void TKRImageButton::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    QPointer<TKRImageButton> self(this);
    // FClicked ties the release to a press that began here; a release outside the button ends the
    // press without a click.
    if (e->button() == Qt::LeftButton && FClicked) {
        FClicked = false;
        if (rect().contains(pt))
            Click();
        if (!self)
            return;
    }
    if (OnMouseUp)
        OnMouseUp(this, e->button(), e->modifiers(), pt.x(), pt.y());
    if (!self)
        return;
    if (FState == qbsDown && !FDroppedDown)
        SetState(qbsNormal);
}

void TKRImageButton::DropDown()
{
    // FInMenu keeps a press that arrives while the menu runs from opening it a second time.
    FDroppedDown = FDropDownMenu && !FInMenu;
    if (!FDroppedDown)
        return;
    FClicked = false; // the coming release raises no second click
    QPointer<TKRImageButton> self(this);
    Click();
    if (self)
        FDroppedDown = false;
}

// With a menu, shows it below the button and returns without calling OnClick. Otherwise the state
// or FDown is updated first, so an OnClick handler already sees the new value.
void TKRImageButton::Click()
{
    QPointer<TKRImageButton> self(this);
    if (FDropDownMenu) {
        FInMenu = true;
        FDroppedDown = true;
        SetState(qbsDown);
        const bool alive = KRExecPopupMenu(this, FDropDownMenu, mapToGlobal(QPoint(0, height())), 0);
        if (!alive)
            return;
        FDroppedDown = false;
        FState = qbsNormal;
        repaint();
        // The press that closed the menu over this button must not open it again.
        FSwallowPress = true;
        // The flag lasts only until the event loop turns again, so a later press works normally.
        // Passing this as context drops the call if the button is destroyed first.
        QTimer::singleShot(0, this, [this] { FSwallowPress = false; });
        FInMenu = false;
        return;
    }
    if (FState == qbsDown && !FDroppedDown && !FCheckButton) {
        SetState(qbsNormal);
    } else if (FCheckButton) {
        FDown = !FDown;
        repaint();
    }
    if (OnClick)
        OnClick(this);
    if (self)
        FInMenu = false;
}

void TKRImageButton::enterEvent(QEnterEvent*)
{
    FHot = true;
    update();
}

void TKRImageButton::leaveEvent(QEvent*)
{
    FHot = false;
    if (!FDown)
        FState = qbsNormal;
    update();
}

void TKRImageButton::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        // Overwrites FState, so a press under way does not survive disabling and enabling.
        FState = isEnabled() ? qbsNormal : qbsDisabled;
        update();
    } else if (e->type() == QEvent::FontChange) {
        AdjustSize();
        update();
    }
}
