/*
 * Lays out a row of equal-width items held as "key=caption" strings, paints them and turns mouse
 * input into hot, pressed and clicked states. The setters store a value and ask for a repaint;
 * paintEvent then draws the background and hands each item to DrawItem. ItemRect serves both
 * painting and GetItemAt, so what is drawn and what reacts to the mouse agree. SetItems rebuilds
 * FItemDisabled along with FItems, because the two lists share their indices. ItemsChanging and
 * ItemsChange bracket a change of items, with FUpdating holding back painting in between.
 */
#include "controls/KRButtonBar.h"
#include "shell/KRLabel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>

TKRButtonBar::TKRButtonBar(QWidget* parent) : QWidget(parent)
{
    // Qt then skips erasing the widget before a paint, which avoids flicker; filling the area is
    // left to paintEvent.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The hot item follows the pointer with no button held, and Qt sends such moves only with
    // tracking on.
    setMouseTracking(true);
    resize(width(), 19);
}

void TKRButtonBar::SetText(const QString& text)
{
    if (text.isEmpty())
        return;
    QStringList lines = SplitCaptionLines(text);
    // An empty last line would become a blank item and take its share of the width.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    SetItems(lines);
}

void TKRButtonBar::SetItems(const QStringList& items)
{
    ItemsChanging(this);
    FItems = items;
    // Must match the new count before ItemsChange runs, since OnItemsChange may ask for
    // ItemEnabled.
    FItemDisabled = QList<bool>(FItems.size(), false);
    // An index that still fits is kept: going from 10 items to 5 drops a hot index of 7 but keeps
    // 3.
    if (FHotIndex >= FItems.size())
        FHotIndex = -1;
    if (FDownIndex >= FItems.size())
        FDownIndex = -1;
    ItemsChange(this);
}

void TKRButtonBar::ItemsChanging(QObject*)
{
    FUpdating = true;
}

void TKRButtonBar::ItemsChange(QObject*)
{
    // The handler runs while FUpdating is still set, so a repaint it forces draws nothing. The
    // width is then worked out from the final count before the real repaint is requested.
    if (OnItemsChange)
        OnItemsChange(this);
    FUpdating = false;
    CalcItemWidth();
    update();
}

void TKRButtonBar::SetItemEnabled(int index, bool enabled)
{
    // The list stores the opposite of `enabled`, so equality with !enabled means that nothing
    // changes.
    if (index < 0 || index >= FItems.size() || FItemDisabled[index] == !enabled)
        return;
    FItemDisabled[index] = !enabled;
    if (!enabled && FHotIndex == index)
        FHotIndex = -1;
    update();
}

bool TKRButtonBar::ItemEnabled(int index) const
{
    return index >= 0 && index < FItems.size() && !FItemDisabled[index];
}

void TKRButtonBar::SetTranslatableItemText(int index, const QString& text)
{
    if (index < 0 || index >= FItems.size())
        return;
    const QString key = ItemKey(index);
    // For the item "F5=Copy", the text "Kopieren" gives "F5=Kopieren", while "F6=Move" replaces
    // the whole line. An item without "=" has no key to keep and simply becomes the text.
    FItems[index] = text.contains(u'=') || (key.isEmpty() && !FItems[index].contains(u'=')) ? text : key + u'=' + text;
    update();
}

QString TKRButtonBar::ItemKey(int index) const
{
    if (index < 0 || index >= FItems.size())
        return QString();
    // The first "=" splits the line, so a caption may hold more of them: "F5=a=b" has the key "F5"
    // and the caption "a=b".
    const qsizetype eq = FItems[index].indexOf(u'=');
    return eq < 0 ? QString() : FItems[index].left(eq);
}

QString TKRButtonBar::ItemCaption(int index) const
{
    if (index < 0 || index >= FItems.size())
        return QString();
    const qsizetype eq = FItems[index].indexOf(u'=');
    return eq < 0 ? FItems[index] : FItems[index].mid(eq + 1);
}

void TKRButtonBar::SetHotColor(TColor c) { if (c != FHotColor) { FHotColor = c; update(); } }
void TKRButtonBar::SetHeadColor(TColor c) { if (c != FHeadColor) { FHeadColor = c; update(); } }
void TKRButtonBar::SetSizeGrip(bool v) { if (v != FSizeGrip) { FSizeGrip = v; CalcItemWidth(); update(); } }
void TKRButtonBar::SetShowDivider(bool v) { if (v != FShowDivier) { FShowDivier = v; update(); } }
void TKRButtonBar::SetDrawDefBack(bool v) { if (v != FDrawDefBack) { FDrawDefBack = v; update(); } }
void TKRButtonBar::SetDrawHeader(bool v) { if (v != FDrawHeader) { FDrawHeader = v; update(); } }
void TKRButtonBar::SetColor(TColor c) { FColor = c; update(); }
void TKRButtonBar::SetFontColor(TColor c) { FFontColor = c; update(); }
void TKRButtonBar::SetBackImage(const QImage& img) { FBackImage = img; update(); }
void TKRButtonBar::SetDividerImage(const QImage& img) { FDividerImage = img; update(); }

// The division drops the remainder, which ItemRect gives to the last item. With a width of 500 and
// the grip, 482 pixels shared by 10 items give 48 each, and the last one runs from 432 to 482.
// Without items the check avoids a division by zero.
void TKRButtonBar::CalcItemWidth()
{
    const int n = int(FItems.size());
    const int avail = width() - Grip();
    FItemWidth = n > 0 ? avail / n : avail;
}

QRect TKRButtonBar::ItemRect(int index) const
{
    const int n = int(FItems.size());
    const int left = index * FItemWidth;
    // Items before the last stop 2 pixels short of the next one. Those columns, and row 0 above
    // the items, belong to no item, so GetItemAt answers -1 there.
    const int right = index == n - 1 ? width() - Grip() : (index + 1) * FItemWidth - 2;
    return QRect(left, 1, right - left, height() - 1);
}

int TKRButtonBar::GetItemAt(int x, int y) const
{
    for (int i = 0; i < FItems.size(); ++i)
        if (ItemRect(i).contains(x, y))
            return i;
    return -1;
}

void TKRButtonBar::paintEvent(QPaintEvent*)
{
    if (FUpdating)
        return;
    QPainter p(this);
    const QPalette pal = palette();
    const QRect r = rect();
    if (OnDrawBackground) {
        OnDrawBackground(this, &p, r);
    } else if (FBackImage.isNull()) {
        p.fillRect(r, KRColorToQColor(FColor, pal));
        if (FDrawDefBack) {
            const QColor face = KRColorToQColor(clBtnFace, pal);
            // The top three rows are darkened by 10, 6 and 3 percent: a channel of 200 becomes
            // 180, 188 and 194.
            const double shade[3] = {0.1, 0.06, 0.03};
            for (int k = 0; k < 3; ++k) {
                auto f = [&](int c) { return int(c - c * shade[k]); };
                p.setPen(QColor(f(face.red()), f(face.green()), f(face.blue())));
                p.drawLine(0, k, width(), k);
            }
        }
    } else {
        // A step of at least 1 keeps the loop moving. The last tile is shifted left to end at the
        // edge: an image 100 wide on a bar of 250 is drawn at 0, 100 and 150.
        const int iw = std::max(1, FBackImage.width());
        for (int x = 0; x < r.width(); x += iw)
            p.drawImage(x + iw > r.width() ? r.width() - iw : x, 0, FBackImage);
    }
    CalcItemWidth();
    for (int i = 0; i < FItems.size(); ++i)
        DrawItem(p, i, ItemRect(i), i == FHotIndex && ItemEnabled(i));
}

void TKRButtonBar::DrawItem(QPainter& p, int index, QRect r, bool hot)
{
    const int n = int(FItems.size());
    if (index < 0 || index >= n)
        return;
    const QPalette pal = palette();
    // Work with exclusive right/bottom edges as the geometry is defined.
    int L = r.left(), T = r.top(), R = r.left() + r.width(), B = r.top() + r.height();
    if (FBackImage.isNull()) {
        p.fillRect(QRect(L, T, R - L, B - T), KRColorToQColor(FColor, pal));
        if (FDrawDefBack)
            T += 2;
    } else {
        const int iw = std::max(1, FBackImage.width());
        // Tiling runs to R + 2 so that the gap before the next item is covered as well.
        for (int x = L; x < R + 2; x += iw)
            p.drawImage(x + iw > R + 2 ? R + 2 - iw : x, 0, FBackImage);
    }
    const bool down = index == FDownIndex;
    // A handler takes over all that follows the background: key, caption, divider and, for the
    // last item, the size grip.
    if (OnDrawItem) {
        OnDrawItem(this, &p, index, QRect(L, T, R - L, B - T), hot, down);
        return;
    }
    B -= 1;
    L += 5;
    const QFontMetrics fm(font());
    p.setFont(font());
    const bool enabled = ItemEnabled(index);
    const QColor grey = pal.color(QPalette::Disabled, QPalette::WindowText);
    if (FDrawHeader) {
        const QString key = ItemKey(index);
        p.setPen(enabled ? KRColorToQColor(FHeadColor, pal) : grey);
        p.drawText(QRect(L, T, std::max(R - L, 0), std::max(B - T, 0)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, key);
        // The caption starts 8 pixels after the key: in the first item a key 14 wide puts it at 5
        // + 14 + 8 = 27.
        L += fm.horizontalAdvance(key) + 8;
    }
    // Keeps the last two columns of the item free for the divider.
    R -= 2;
    // A pressed item shifts its caption one pixel right and down; the shift is taken back below so
    // that the divider stays in place.
    if (down) {
        L += 1; T += 1; R += 1; B += 1;
    }
    const QString caption = fm.elidedText(ItemCaption(index).left(255), Qt::ElideRight, std::max(R - L, 0));
    p.setPen(!enabled ? grey : KRColorToQColor(hot ? FHotColor : FFontColor, pal));
    const int align = (FDrawHeader ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter | Qt::TextSingleLine;
    p.drawText(QRect(L, T, std::max(R - L, 0), std::max(B - T, 0)), align, caption);
    const bool last = index == n - 1;
    // The last item needs a divider only to set it off from the size grip.
    if (FShowDivier && (FSizeGrip || !last)) {
        if (down) {
            L -= 1; T -= 1; R -= 1; B -= 1;
        }
        if (FDividerImage.isNull()) {
            p.setPen(KRColorToQColor(clBtnShadow, pal));
            p.drawLine(R, T, R, B);
            p.setPen(KRColorToQColor(clBtnHighlight, pal));
            p.drawLine(R + 1, T, R + 1, B);
        } else {
            p.drawImage(R, (B - T - FDividerImage.height()) / 2, FDividerImage);
        }
    }
    if (FSizeGrip && last)
        DrawSizeGrip(p);
}

void TKRButtonBar::DrawSizeGrip(QPainter& p)
{
    const int W = width(), H = height();
    // With a back image no grip marks are drawn: copies of the picture cover the last 20 columns,
    // and the final ones are held at W - iw to end flush with the edge.
    if (!FBackImage.isNull()) {
        const int iw = FBackImage.width();
        for (int x = W - 20; x < W; ++x)
            p.drawImage(W - x < iw ? W - iw : x, 0, FBackImage);
        return;
    }
    const QPalette pal = palette();
    const QColor light = KRColorToQColor(clBtnHighlight, pal);
    const QColor dark = KRColorToQColor(clBtnShadow, pal);
    const QPen saved = p.pen();
    p.setBrush(Qt::NoBrush);
    // The light squares come first and the dark ones go over them, one pixel up and left, which
    // gives a raised look. Rows of 3, 2 and 1 squares from the bottom up form a triangle in the
    // corner.
    for (int pass = 0; pass < 2; ++pass) {
        p.setPen(pass == 0 ? light : dark);
        for (int k = 3; k >= 1; --k)
            for (int j = 1; j <= k; ++j) {
                const int left = W - 4 * j - pass;
                const int top = H - (3 - k) * 4 - 2 - pass;
                p.drawRect(left, top, 1, 1); // a 2 x 2 outline
            }
    }
    p.setPen(dark);
    // These are the columns of the last item's divider: its rectangle ends at W - 18, and DrawItem
    // steps back 2.
    p.drawLine(W - 20, 4, W - 20, H);
    p.setPen(light);
    p.drawLine(W - 19, 4, W - 19, H);
    p.setPen(saved);
}

void TKRButtonBar::resizeEvent(QResizeEvent*)
{
    CalcItemWidth();
    update();
}

void TKRButtonBar::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (FSizeGrip && e->button() == Qt::LeftButton && pt.x() > width() - 20) {
        // Resize the owning window from its bottom-right corner.
        QWindow* win = window()->windowHandle();
        // If the window system declines the resize, mouseMoveEvent does it by hand from the start
        // point and size kept here.
        if (!win || !win->startSystemResize(Qt::BottomEdge | Qt::RightEdge)) {
            FGripDrag = true;
            FGripStart = e->globalPosition().toPoint();
            FGripStartSize = window()->size();
        }
        return;
    }
    if (e->button() == Qt::LeftButton) {
        const int i = GetItemAt(pt.x(), pt.y());
        // GetItemAt may give -1, which ItemEnabled answers with false, so no separate check is
        // needed.
        if (i >= 0 && ItemEnabled(i)) {
            FDownIndex = i;
            update();
        }
    }
    if (OnMouseDown)
        OnMouseDown(this, e->button(), pt.x(), pt.y());
}

void TKRButtonBar::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (FGripDrag) {
        // Global coordinates are used because the bar itself moves as the window is resized. The
        // whole distance is added to the starting size, so small errors do not add up: 800 wide
        // and 30 to the left gives 770.
        const QPoint d = e->globalPosition().toPoint() - FGripStart;
        window()->resize(std::max(1, FGripStartSize.width() + d.x()), std::max(1, FGripStartSize.height() + d.y()));
        return;
    }
    if (FSizeGrip) {
        if (pt.x() > width() - 20)
            setCursor(Qt::SizeFDiagCursor);
        else
            unsetCursor();
    }
    int i = GetItemAt(pt.x(), pt.y());
    if (!ItemEnabled(i))
        i = -1;
    if (i != FHotIndex) {
        FHotIndex = i;
        update();
    }
}

void TKRButtonBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (FGripDrag) {
        FGripDrag = false;
        return;
    }
    const QPoint pt = e->position().toPoint();
    const int d = FDownIndex;
    // Cleared before OnClick, so the handler already sees no pressed item. Releasing outside the
    // pressed item cancels the click.
    FDownIndex = -1;
    if (d >= 0 && d < FItems.size()) {
        update();
        if (GetItemAt(pt.x(), pt.y()) == d && OnClick)
            OnClick(this, d);
    }
}

void TKRButtonBar::leaveEvent(QEvent*)
{
    // No further move arrives once the pointer is outside, so the hot item has to be dropped here.
    FHotIndex = -1;
    update();
}

void TKRButtonBar::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // Item widths do not depend on the font, so a repaint is enough.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange)
        update();
}
