/*
 * Implements a scroll bar that reports moves through OnScroll and draws itself from optional skin
 * pictures or plain fills. FPosition holds the value; FThumbPos and FThumbWidth are its pixel
 * form, derived by UpdateThumbWidth and RecalcThumbPos when range, page or size changes. A press
 * is classified by GetAreaAt, then either drags the thumb through ThumbMoved or repeats steps from
 * FScrollTimer, and both end in Scroll, which clamps, notifies and stores. The free functions cut,
 * turn and mirror the pieces that paintEvent takes from skins drawn for a vertical bar.
 */
#include "controls/KRScrollBar.h"
#include "controls/KRControlTypes.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <algorithm>

// --- Image blocks -------------------------------------------------------------------------------

void CopyPngRect(const QImage& src, int x, int y, int width, int height, QImage& dest)
{
    if (width <= 0 || height <= 0)
        return;
    // dest grows when needed but never shrinks; its old content stays at the top left and the new
    // area is transparent.
    if (dest.width() < width || dest.height() < height || dest.format() != QImage::Format_ARGB32) {
        QImage grown(std::max(dest.width(), width), std::max(dest.height(), height), QImage::Format_ARGB32);
        grown.fill(Qt::transparent);
        if (!dest.isNull()) {
            QPainter p(&grown);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, dest);
        }
        dest = grown;
    }
    const QImage block = src.convertToFormat(QImage::Format_ARGB32).copy(x, y, width, height);
    QPainter p(&dest);
    // Source mode copies alpha as it is; the default mode would blend the block with what dest
    // already holds.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, block);
}

void RotatePngClockwise(QImage& img)
{
    if (!img.isNull())
        img = img.transformed(QTransform().rotate(90));
}

void TransposePng(QImage& img)
{
    // A quarter turn clockwise then a left-right mirror is the mirror along the main diagonal.
    if (!img.isNull())
        img = img.transformed(QTransform().rotate(90)).mirrored(true, false);
}

void FlipPngVertical(QImage& img)
{
    if (!img.isNull())
        img = img.mirrored(false, true);
}

// --- The bar ------------------------------------------------------------------------------------

TKRScrollBar::TKRScrollBar(QWidget* parent) : QWidget(parent)
{
    // Tells Qt not to erase the widget before painting, which leaves covering its whole area to
    // paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    resize(18, 200);
    FScrollTimer.setInterval(80);
    connect(&FScrollTimer, &QTimer::timeout, this, [this] { DoScrollTimer(); });
    UpdateThumbWidth();
}

TKRScrollBar::~TKRScrollBar()
{
    FScrollTimer.stop();
}

int TKRScrollBar::GetScrollWidth() const
{
    // Negative when the bar is shorter than its two buttons, so callers have to allow for that.
    return BarLength() - 2 * ButtonSize;
}

void TKRScrollBar::SetPageSize(int v)
{
    v = std::clamp(v, 0, std::max(FMax, 0));
    if (v == FPageSize)
        return;
    FPageSize = v;
    UpdateThumbWidth();
    update();
}

void TKRScrollBar::SetSmallChange(int v)
{
    if (v == FSmallChange)
        return;
    FSmallChange = v;
    Change();
}

void TKRScrollBar::SetLargeChange(int v)
{
    if (v == FLargeChange)
        return;
    FLargeChange = v;
    Change();
}

void TKRScrollBar::SetKind(TScrollBarKind k)
{
    if (k == FKind)
        return;
    FKind = k;
    resize(height(), width());
    // Called here as well because Qt delays the resize event of a hidden widget until it is shown.
    UpdateThumbWidth();
    update();
}

void TKRScrollBar::SetColor(TColor c)
{
    FColor = c;
    update();
}

void TKRScrollBar::SetButtonSize(int v)
{
    ButtonSize = std::max(0, v);
    UpdateThumbWidth();
    update();
}

void TKRScrollBar::SetImageBackground(const QImage& img)
{
    FImageBackground = img.convertToFormat(QImage::Format_ARGB32);
    update();
}

void TKRScrollBar::SetImageThumb(const QImage& img)
{
    FImageThumb = img.convertToFormat(QImage::Format_ARGB32);
    update();
}

void TKRScrollBar::SetImageButton(const QImage& img)
{
    FImageButton = img.convertToFormat(QImage::Format_ARGB32);
    update();
}

void TKRScrollBar::SetParams(int position, int min, int max)
{
    bool changed = false;
    if (min != FMin && min < max) {
        FMin = min;
        changed = true;
    }
    if (max != FMax && min < max) {
        FMax = max;
        if (FPageSize > FMax)
            FPageSize = std::max(FMax, 0);
        changed = true;
    }
    // -1 means keep the current position. The range is already updated, so Scroll clamps against
    // the new limits.
    if (position != -1 && position != FPosition) {
        Scroll(scPosition, position);
        changed = true;
    }
    if (changed) {
        UpdateThumbWidth();
        update();
        // Pulls an old position into a shrunken range: position 90 with max now 50 and page 10
        // moves to 41.
        Change();
    }
}

int TKRScrollBar::ClampPos(int pos) const
{
    if (pos < FMin)
        pos = FMin;
    // With a page set, the last stop leaves one full page in view: max 99 and page 10 stop at 90.
    const int top = FPageSize > 0 ? FMax - FPageSize + 1 : FMax;
    if (pos > top)
        pos = std::max(top, FMin);
    return pos;
}

void TKRScrollBar::Scroll(TScrollCode code, int pos)
{
    if (pos == FPosition)
        return;
    pos = ClampPos(pos);
    if (pos == FPosition)
        return;
    // The handler runs while FPosition still holds the old value.
    if (OnScroll)
        OnScroll(this, code, pos);
    FPosition = pos;
    // During a drag ThumbMoved owns the thumb's pixel position; recomputing it from the rounded
    // value would make it jump under the mouse.
    if (!FDragging)
        RecalcThumbPos();
    // Painted with the rest of the window: a command that moves the list's focus would
    // otherwise paint and push the whole window out once more on the spot.
    update();
}

void TKRScrollBar::Change()
{
    const int pos = ClampPos(FPosition);
    if (pos != FPosition)
        Scroll(scPosition, pos);
    if (OnChange)
        OnChange(this);
}

void TKRScrollBar::UpdateThumbWidth()
{
    const int sw = GetScrollWidth();
    const qint64 range = qint64(FMax) - FMin + 1;
    // The thumb's share of the track equals the page's share of the range: 160 pixels, range 0..99
    // and page 25 give 40. The 64-bit product avoids overflow.
    int tw = range > 0 ? int(qint64(std::max(sw, 0)) * FPageSize / range) : 0;
    tw = std::max(tw, BarThickness());
    tw = std::max(tw, 20);
    // The track limit comes last, so on a short bar it wins over the minimum sizes.
    tw = std::min(tw, sw);
    FThumbWidth = std::max(tw, 0);
    RecalcThumbPos();
}

void TKRScrollBar::RecalcThumbPos()
{
    const qint64 free = std::max(GetScrollWidth() - FThumbWidth, 0);
    qint64 offset = 0;
    // Number of steps between the first and last stop. With 120 free pixels, range 0..99 and page
    // 25 it is 75, and position 30 lands 48 pixels past the first button. Zero or less means
    // everything fits, and the thumb stays at the start.
    const qint64 den = FPageSize > 0 ? qint64(FMax) - FMin - FPageSize + 1 : qint64(FMax) - FMin;
    if (den > 0)
        offset = std::clamp<qint64>(free * (qint64(FPosition) - FMin) / den, 0, free);
    FThumbPos = ButtonSize + int(offset);
}

int TKRScrollBar::GetAreaAt(int x, int y) const
{
    if (x < 0 || y < 0 || x > width() || y > height())
        return areaNone;
    const int p = Along(x, y);
    const int len = BarLength();
    if (p > FThumbPos && p < FThumbPos + FThumbWidth)
        return areaThumb;
    if (p > 0 && p < ButtonSize)
        return areaFirstButton;
    if (p > len - ButtonSize && p < len)
        return areaSecondButton;
    return areaTrack;
}

void TKRScrollBar::ThumbMoved(int x, int y)
{
    const int lo = ButtonSize;
    const int hi = std::max(lo, BarLength() - FThumbWidth - ButtonSize);
    FThumbPos = std::clamp(FKind == sbVertical ? y - FDragOffsetY : x - FDragOffsetX, lo, hi);
    const qint64 free = GetScrollWidth() - FThumbWidth;
    if (free <= 0) {
        // The thumb fills the track: there is nowhere to drag it to.
        repaint();
        return;
    }
    const qint64 d = FThumbPos - ButtonSize;
    qint64 value;
    if (FPageSize > 0) {
        // The inverse of RecalcThumbPos: 48 of 120 free pixels with a span of 75 gives 48 * 75 /
        // 120 = 30.
        const qint64 span = qint64(FMax) - FMin - FPageSize + 1;
        if (d == free)
            value = qint64(FMax) - FPageSize + 1;
        else
            value = span > 0 ? d * span / free + FMin : FMin;
    } else {
        value = d * (qint64(FMax) - FMin) / free + FMin;
    }
    // A small move may not reach the next value; the thumb still follows the mouse, so only a
    // repaint is needed.
    if (value == FPosition)
        repaint();
    else
        Scroll(scTrack, int(value));
}

void TKRScrollBar::DoScrollTimer()
{
    FScrollTimer.setInterval(80);
    switch (FPressedArea) {
    case areaFirstButton:
        Scroll(scLineUp, FPosition - FSmallChange);
        break;
    case areaSecondButton:
        Scroll(scLineDown, FPosition + FSmallChange);
        break;
    case areaTrack: {
        const int p = Along(FMouseX, FMouseY);
        // Paging stops once the thumb arrives under the mouse, so holding the track does not page
        // past it.
        if (p >= FThumbPos && p <= FThumbPos + FThumbWidth)
            FScrollTimer.stop();
        else if (p < FThumbPos)
            Scroll(scPageUp, FPosition - FLargeChange);
        else
            Scroll(scPageDown, FPosition + FLargeChange);
        break;
    }
    default:
        FScrollTimer.stop();
        break;
    }
}

void TKRScrollBar::resizeEvent(QResizeEvent*)
{
    UpdateThumbWidth();
}

void TKRScrollBar::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    FMousePressed = true;
    FMouseX = pt.x();
    FMouseY = pt.y();
    FPressedArea = GetAreaAt(pt.x(), pt.y());
    if (FPressedArea == areaThumb) {
        FDragging = true;
        // Keeps the grabbed point under the mouse: a press at 60 on a thumb at 50 stores 10, and
        // moving to 75 puts the thumb at 65.
        FDragOffsetX = pt.x() - FThumbPos;
        FDragOffsetY = pt.y() - FThumbPos;
    } else if (FPressedArea != areaNone) {
        // The first step happens at once. DoScrollTimer sets the interval to 80, so the 300 ms
        // delay has to be set after it.
        DoScrollTimer();
        FScrollTimer.setInterval(300);
        FScrollTimer.start();
    }
    update();
}

void TKRScrollBar::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    FMouseX = pt.x();
    FMouseY = pt.y();
    if (FDragging) {
        if (FPressedArea == areaThumb)
            ThumbMoved(pt.x(), pt.y());
        return;
    }
    const int area = GetAreaAt(pt.x(), pt.y());
    if (area != FHotArea) {
        FHotArea = area;
        update();
    }
    if (FMousePressed && (e->buttons() & Qt::LeftButton)) {
        // Sliding off the pressed part pauses the repeat. Coming back restarts it for the buttons,
        // but not for the track.
        if (FHotArea != FPressedArea)
            FScrollTimer.stop();
        else if ((FPressedArea == areaFirstButton || FPressedArea == areaSecondButton) && !FScrollTimer.isActive())
            FScrollTimer.start();
    }
}

void TKRScrollBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (!FMousePressed)
        return;
    const QPoint pt = e->position().toPoint();
    FMousePressed = false;
    FPressedArea = areaNone;
    FHotArea = areaNone;
    FDragging = false;
    FMouseX = pt.x();
    FMouseY = pt.y();
    FScrollTimer.stop();
    // With the drag over, the thumb snaps from the mouse's pixel to the one that matches
    // FPosition.
    RecalcThumbPos();
    update();
}

void TKRScrollBar::enterEvent(QEnterEvent*)
{
    FMouseInside = true;
    update();
}

void TKRScrollBar::leaveEvent(QEvent*)
{
    FMouseInside = false;
    FHotArea = areaNone;
    FScrollTimer.stop();
    update();
}

void TKRScrollBar::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(e);
}

// Draws a piece cut from a vertical skin image at `along` on the bar; a horizontal bar gets it
// turned a quarter clockwise.
void TKRScrollBar::DrawPiece(QPainter& p, const QImage& piece, int along)
{
    if (FKind == sbVertical) {
        p.drawImage(0, along, piece);
    } else {
        QImage turned = piece;
        RotatePngClockwise(turned);
        p.drawImage(along, 0, turned);
    }
}

void TKRScrollBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = palette();
    const int len = BarLength();
    const bool enabled = isEnabled();

    // Track.
    if (FImageBackground.isNull()) {
        p.fillRect(rect(), KRColorToQColor(FColor, pal));
    } else if (FKind == sbVertical) {
        const int step = std::max(1, FImageBackground.height());
        for (int y = 0; y < len; y += step)
            p.drawImage(0, y, FImageBackground);
    } else {
        QImage turned = FImageBackground;
        RotatePngClockwise(turned);
        const int step = std::max(1, turned.width());
        for (int x = 0; x < len; x += step)
            p.drawImage(x, 0, turned);
    }

    // Buttons.
    const int thick = BarThickness();
    if (FImageButton.isNull()) {
        auto fill = [&](int area, int start) {
            const bool hot = FHotArea == area;
            // While the mouse is held, only the part that took the press lights up, and only with
            // the mouse over it.
            const bool lit = enabled && hot && ((!FMousePressed && !FDragging) || FPressedArea == area);
            const QColor c = KRColorToQColor(lit ? clBtnHighlight : clBtnFace, pal);
            if (FKind == sbVertical)
                p.fillRect(0, start, thick, ButtonSize, c);
            else
                p.fillRect(start, 0, ButtonSize, thick, c);
        };
        fill(areaFirstButton, 0);
        fill(areaSecondButton, len - ButtonSize);
    } else {
        // Two cells side by side, the resting one on the left and the pressed one on the right.
        const int half = FImageButton.width() / 2;
        auto cell = [&](int area) {
            const bool down = enabled && FHotArea == area && FPressedArea == area;
            QImage c;
            CopyPngRect(FImageButton, down ? half : 0, 0, half, FImageButton.height(), c);
            return c;
        };
        if (half > 0) {
            if (!enabled)
                p.setOpacity(60 / 255.0);
            QImage first = cell(areaFirstButton);
            QImage second = cell(areaSecondButton);
            if (FKind == sbVertical) {
                FlipPngVertical(second);
                p.drawImage(0, 0, first);
                p.drawImage(0, height() - second.height(), second);
            } else {
                // The picture is drawn for the top button. The transpose takes top to left; the
                // clockwise turn takes top to right, so the second button needs no mirror here.
                TransposePng(first);
                RotatePngClockwise(second);
                p.drawImage(0, 0, first);
                p.drawImage(width() - second.width(), 0, second);
            }
            p.setOpacity(1.0);
        }
    }

    // Thumb.
    if (FThumbWidth <= 0)
        return;
    // The two caps take 8 rows each, so a shorter picture cannot supply them and a plain fill is
    // used.
    if (FImageThumb.isNull() || FImageThumb.height() < 16) {
        const QColor c = KRColorToQColor(ThumbColor, pal);
        if (FKind == sbVertical)
            p.fillRect(0, FThumbPos, thick, FThumbWidth, c);
        else
            p.fillRect(FThumbPos, 0, FThumbWidth, thick, c);
        return;
    }
    const int iw = FImageThumb.width();
    // Offsets below are measured from the thumb's start as on a vertical bar; a horizontal bar
    // mirrors them so that the top cap lands at the right end.
    auto place = [&](const QImage& piece, int offset) {
        if (FKind == sbVertical)
            DrawPiece(p, piece, FThumbPos + offset);
        else
            DrawPiece(p, piece, FThumbPos + FThumbWidth - offset - piece.height());
    };
    QImage middle;
    // Tiles rows 8 to 15 between the caps. The last tile is placed from the far end and may
    // overlap: at 45 the tiles start at 8, 16, 24 and 29.
    if (FThumbWidth >= 24) {
        CopyPngRect(FImageThumb, 0, 8, iw, 8, middle);
        int off = 8;
        for (; off <= FThumbWidth - 16; off += 8)
            place(middle, off);
        place(middle, FThumbWidth - 16);
    } else if (FThumbWidth >= 17) {
        CopyPngRect(FImageThumb, 0, 8, iw, FThumbWidth - 16, middle);
        place(middle, 8);
    }
    QImage cap;
    CopyPngRect(FImageThumb, 0, 0, iw, 8, cap);
    place(cap, 0);
    QImage bottom;
    // Below 16 pixels the caps overlap, and the bottom one, drawn last, lies on top.
    CopyPngRect(FImageThumb, 0, FImageThumb.height() - 8, iw, 8, bottom);
    place(bottom, FThumbWidth - 8);
}
