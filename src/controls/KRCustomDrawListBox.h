// A vertical list of strings drawn item by item by its owner (OnDrawItem), with the program's
// own skinnable scroll bar, the wheel and the arrow keys.  Main thread only.
#pragma once

#include "controls/KRScrollBar.h"
#include "platform/Win32.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QPainter;
class TKRCustomDrawListBox;
using TKRCustomDrawItem = std::function<void(TKRCustomDrawListBox* Sender, QPainter* ACanvas, int AIndex, const QRect& ARect)>;

class TKRCustomDrawListBox : public QWidget {
    Q_OBJECT
public:
    explicit TKRCustomDrawListBox(QWidget* parent = nullptr);

    TKRScrollBar* ScrollBar = nullptr; // owned as a child, hidden while every item fits
    std::function<void(TKRCustomDrawListBox* Sender)> OnChange;
    TKRCustomDrawItem OnDrawItem;

    const QStringList& Items() const { return FItems; }
    // Replaces the items: the scroll bar follows; the selection is kept inside the new count.
    void SetItems(const QStringList& items);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int v);
    int ItemIndex() const { return FItemIndex; }
    // Selects an item and scrolls it into view (an item below the view comes to the middle).
    void SetItemIndex(int v);
    int HotIndex() const { return FHotIndex; }
    int TopPos() const { return FTopPos; }
    TColor Color() const { return FColor; }
    void SetColor(TColor c);

    QRect GetItemRect(int index) const;
    // The item under a point; -1 below the last one.
    int GetItemAt(int x, int y) const;
    void UpdateScrollBar();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void SetHotIndex(int h);
    QStringList FItems;
    int FItemHeight = 20;
    int FTopPos = 0;
    int FItemIndex = -1;
    int FHotIndex = -1;
    TColor FColor = clWindow;
};
