/*
 * Shows a scrolling column of rows of one height, filling the background itself and leaving each
 * visible row to OnDrawItem. FTopPos is the scroll offset in pixels, and painting and hit testing
 * both work from it. Selection and wheel do not write it but move the scroll bar, whose OnScroll
 * copies the position back and repaints. Changes of items, row height or widget size go through
 * UpdateScrollBar, which shows or hides the bar and resets the offset when all rows fit.
 */
#include "controls/KRCustomDrawListBox.h"

#include "controls/KRControlTypes.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

TKRCustomDrawListBox::TKRCustomDrawListBox(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 100);
    ScrollBar = new TKRScrollBar(this);
    ScrollBar->SetKind(sbVertical);
    ScrollBar->hide();
    ScrollBar->SetSmallChange(FItemHeight);
    ScrollBar->OnScroll = [this](TKRScrollBar*, TScrollCode, int& pos) {
        if (pos != FTopPos) {
            FTopPos = pos;
            update();
        }
    };
}

// A selection dropped here does not call OnChange. The bar is updated after the items because its
// range comes from their count.
void TKRCustomDrawListBox::SetItems(const QStringList& items)
{
    FItems = items;
    // Indices past the new end would name no item: they are let go.
    if (FItemIndex >= FItems.size())
        FItemIndex = -1;
    if (FHotIndex >= FItems.size())
        FHotIndex = -1;
    UpdateScrollBar();
    update();
}

void TKRCustomDrawListBox::SetItemHeight(int v)
{
    // The height has to stay above zero, as GetItemAt and paintEvent divide by it.
    if (v == FItemHeight || v <= 0)
        return;
    FItemHeight = v;
    UpdateScrollBar();
    update();
}

void TKRCustomDrawListBox::SetColor(TColor c)
{
    FColor = c;
    update();
}

QRect TKRCustomDrawListBox::GetItemRect(int index) const
{
    // isVisibleTo tells whether the bar would show with the list, so the width is right even
    // before the list itself is on screen.
    const int w = ScrollBar->isVisibleTo(this) ? ScrollBar->width() : 0;
    // The top may be negative: with rows of 20 and an offset of 30, row 0 starts at -30 and row 5
    // at 70.
    return QRect(0, index * FItemHeight - FTopPos, width() - w, FItemHeight);
}

int TKRCustomDrawListBox::GetItemAt(int, int y) const
{
    // With rows of 20 and an offset of 30, y = 45 gives 75 / 20 = row 3. The sum is tested for a
    // negative value because the division rounds towards zero and would turn -5 into row 0.
    const int i = (y + FTopPos) / FItemHeight;
    return y + FTopPos >= 0 && i < FItems.size() ? i : -1;
}

void TKRCustomDrawListBox::UpdateScrollBar()
{
    const int n = int(FItems.size());
    const bool show = n > 0 && height() < n * FItemHeight;
    ScrollBar->setGeometry(width() - ScrollBar->width(), 0, ScrollBar->width(), height());
    ScrollBar->setVisible(show);
    if (!show) {
        // Everything fits: the list starts at its top again.
        if (FTopPos != 0) {
            FTopPos = 0;
            update();
        }
        return;
    }
    // The bar counts in pixels, not rows: 50 rows of 20 give a range of 0 to 1000, with the view's
    // height as the page.
    ScrollBar->SetParams(ScrollBar->Position(), 0, n * FItemHeight);
    ScrollBar->SetPageSize(height());
    ScrollBar->SetLargeChange(height());
}

// The index is not checked against the count, so callers pass an existing row or -1 for none.
// OnChange is called for changes from code as well as from the user.
void TKRCustomDrawListBox::SetItemIndex(int v)
{
    if (v == FItemIndex)
        return;
    FItemIndex = v;
    if (v >= 0) {
        // In a view 100 high with rows of 20 and offset 0, row 10 lies at 200, past the limit of
        // 80, so the bar goes to 200 - 50 = 150. A row above the view becomes the top one.
        const QRect r = GetItemRect(v);
        if (r.top() < 0)
            ScrollBar->SetPosition(r.top() + FTopPos);
        else if (r.top() > height() - FItemHeight)
            ScrollBar->SetPosition(FTopPos + r.top() - height() / 2);
    }
    update();
    if (OnChange)
        OnChange(this);
}

void TKRCustomDrawListBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), KRColorToQColor(FColor, palette()));
    if (!OnDrawItem)
        return;
    // Starts at the row cut by the top edge and stops at the first one below the view, so the cost
    // depends on the view and not on the count.
    for (int i = std::max(0, FTopPos / FItemHeight); i < FItems.size(); ++i) {
        const QRect r = GetItemRect(i);
        if (r.top() >= height())
            break;
        // Pens, fonts or clipping set by the handler must not reach the next row.
        p.save();
        OnDrawItem(this, &p, i, r);
        p.restore();
    }
}

void TKRCustomDrawListBox::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    UpdateScrollBar();
}

void TKRCustomDrawListBox::keyPressEvent(QKeyEvent* e)
{
    const int n = int(FItems.size());
    if ((e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
        switch (e->key()) {
        case Qt::Key_End: if (n > 0) SetItemIndex(n - 1); break;
        case Qt::Key_Home: if (n > 0) SetItemIndex(0); break;
        case Qt::Key_Left:
        case Qt::Key_Up: if (FItemIndex > 0) SetItemIndex(FItemIndex - 1); break;
        case Qt::Key_Right:
        // With nothing selected the index is -1, so this picks row 0; in an empty list -1 < -1
        // fails and nothing happens.
        case Qt::Key_Down: if (FItemIndex < n - 1) SetItemIndex(FItemIndex + 1); break;
        default: break;
        }
    }
    QWidget::keyPressEvent(e);
}

void TKRCustomDrawListBox::mousePressEvent(QMouseEvent* e)
{
    QWidget::mousePressEvent(e);
    setFocus(Qt::MouseFocusReason);
    // A click below the last row gives -1 and so clears the selection.
    if (e->button() == Qt::LeftButton)
        SetItemIndex(GetItemAt(int(e->position().x()), int(e->position().y())));
}

void TKRCustomDrawListBox::SetHotIndex(int h)
{
    if (h == FHotIndex)
        return;
    const int old = FHotIndex;
    FHotIndex = h;
    // Only the two items concerned are drawn again.
    if (old >= 0)
        update(GetItemRect(old));
    if (h >= 0)
        update(GetItemRect(h));
}

void TKRCustomDrawListBox::mouseMoveEvent(QMouseEvent* e)
{
    SetHotIndex(GetItemAt(int(e->position().x()), int(e->position().y())));
    QWidget::mouseMoveEvent(e);
}

void TKRCustomDrawListBox::leaveEvent(QEvent* e)
{
    SetHotIndex(-1);
    QWidget::leaveEvent(e);
}

void TKRCustomDrawListBox::wheelEvent(QWheelEvent* e)
{
    if (!ScrollBar->isVisibleTo(this))
        return;
    const int step = ScrollBar->SmallChange();
    // One wheel event moves one small change, however large its delta is.
    ScrollBar->SetPosition(e->angleDelta().y() < 0 ? ScrollBar->Position() + step : ScrollBar->Position() - step);
    e->accept();
}

void TKRCustomDrawListBox::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    update();
}

void TKRCustomDrawListBox::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    update();
}

void TKRCustomDrawListBox::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange)
        ScrollBar->SetSmallChange(FItemHeight);
    QWidget::changeEvent(e);
}
