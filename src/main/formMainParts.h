// Small controls of the main window: the main-menu bar of nine text buttons, the drag thumb and
// splitter between the panes, and the style that draws the menus in the skin's colours.
#pragma once

#include "platform/Win32.h"

#include <QImage>
#include <QProxyStyle>
#include <QStringList>
#include <QWidget>
#include <functional>

class QMenu;

// The strip of menu buttons; each drops down its menu.  The quick-search text of the active
// list is drawn at its right end.
class TKRMainMenuBar : public QWidget {
    Q_OBJECT
public:
    explicit TKRMainMenuBar(QWidget* parent = nullptr);
    void AddButton(const QString& caption, QMenu* menu);
    int ButtonCount() const { return int(FCaptions.size()); }
    QRect ButtonRect(int index) const;
    int ButtonAt(QPoint p) const;
    // Drops the menu of a button down under it and runs it.
    void DropDown(int index);
    // The button whose caption marks this letter with "&"; -1 when none does.
    int AcceleratorButton(QChar letter) const;
    // The button under the mouse (-1 none), lit while no menu is open.
    int HotButton() const { return FHot; }
    // A menu closed: the mouse may have left the bar while the menu held it.
    void MenuClosed();
    QSize sizeHint() const override;
    // A widget of the bar that stands right after its last button, as high as the bar and as
    // wide as its text needs (the bar's parent of it, placed again whenever either changes).
    void SetTrailingWidget(QWidget* widget);
    QWidget* TrailingWidget() const { return FTrailing; }

    std::function<int()> HotMenuIndex;        // the button of the open menu, -1 none
    std::function<QString()> QuickSearchText; // the active list's quick-search text
    int Tag = 0;                              // 1: no highlight for one repaint
    TColor Color = 0x000000;
    TColor MainText = 0xFFFFFF, MainOver = 0xFFFFFF, MainOverBack = 0x808080, SearchText = 0xFFFFFF;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool event(QEvent* e) override;
    // Left and Right in an open menu move to the menu beside it (Right opens a submenu first).
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QStringList FCaptions;
    QList<QMenu*> FMenus;
    int FHot = -1;
    QWidget* FTrailing = nullptr;
    void PlaceTrailingWidget();
};

// A thin bar the mouse drags sideways: the splitter between the panes and the thumb on the
// vertical bar.  Reports the horizontal distance from where the drag began.
class TKRDragBar : public QWidget {
    Q_OBJECT
public:
    explicit TKRDragBar(QWidget* parent = nullptr);
    std::function<void()> OnDragStart;
    std::function<void(int dx)> OnDrag;
    std::function<void()> OnDragEnd;
    QImage Image;
    TColor Color = 0x404040;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    int FStartX = 0;
    bool FDragging = false;
};

class QStyleOptionMenuItem;
// Where a menu item's parts go in its rectangle: the label after the accelerator column, and
// the shortcut column at the right end, which the label never reaches into.
struct TKRMenuItemLayout {
    QRect Label;  // room for the label text
    QRect Column; // the shortcut column
};
TKRMenuItemLayout MenuItemLayout(const QStyleOptionMenuItem& item);
// The width an item asks for, so that its label fits beside the column.
int MenuItemWidth(const QStyleOptionMenuItem& item);
// The tick of a ticked menu item (a dot for a radio item), 16 x 16, in `color` on transparent.
QImage MenuTickImage(bool radio, const QColor& color);

// Draws menus in the skin's colours: the accelerator prefix in its own column, the labels
// aligned after it, the shortcut column on its own background, a three-pixel frame.
class TKRMenuStyle : public QProxyStyle {
    Q_OBJECT
public:
    TKRMenuStyle();
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
};
