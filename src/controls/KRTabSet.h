// The strip of folder tabs at the top of a panel.  Each tab is one line of Tabs: the caption, a
// TAB character and the tab's data (the folder's path).  Tabs have equal widths, the strip
// scrolls by whole tabs when they do not fit, the active tab carries a close button, and a menu
// lists all tabs.
#pragma once

#include "controls/KRControlTypes.h"

#include <QImage>
#include <QMenu>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QPainter;
class TKRPngButton;

enum TKRDrawTabState { dtsNormal, dtsHot, dtsActive };

using TKRTabDrawEvent =
    std::function<void(QWidget* Sender, QPainter* ACanvas, int AIndex, const QRect& ARect, TKRDrawTabState State)>;
using TKRTabCloseEvent = std::function<void(QWidget* Sender, int AIndex, bool& ACanClose)>;

class TKRTabSet : public QWidget {
    Q_OBJECT
public:
    explicit TKRTabSet(QWidget* parent = nullptr);
    ~TKRTabSet() override;

    // The tab lines; every change goes through these so that the strip follows it.
    const QStringList& Tabs() const { return FTabs; }
    void SetTabs(const QStringList& tabs);
    void AddTab(const QString& caption, const QString& data);
    void InsertTab(int index, const QString& caption, const QString& data);
    void DeleteTab(int index);
    void SetTab(int index, const QString& caption, const QString& data);
    QString TabCaption(int index) const;
    QString TabData(int index) const;

    int TabIndex() const { return FTabIndex; }
    void SetTabIndex(int index);
    int FirstIndex() const { return FFirstIndex; }
    void SetFirstIndex(int v);
    int TabWidth() const { return FTabWidth; }
    int AvailWidth() const { return FAvailWidth; }
    int VisibleCount() const { return FVisibleCount; }
    int HotIndex() const { return FHotIndex; }
    int MinTabWidth() const { return FMinTabWidth; }
    void SetMinTabWidth(int v);
    TColor ActiveColor() const { return FActiveColor; }
    void SetActiveColor(TColor c);
    TColor HotColor() const { return FHotColor; }
    void SetHotColor(TColor c);
    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor c);
    // Three rows of equal height: active, normal, hot.
    const QImage& TabImage() const { return FTabImage; }
    void SetTabImage(const QImage& img);

    TKRPngButton* CloseButton() const { return FCloseButton; }
    TKRPngButton* MenuButton() const { return FMenuButton; }
    TKRPngButton* LeftScrollButton() const { return FLeftScrollButton; }
    TKRPngButton* RightScrollButton() const { return FRightScrollButton; }
    QMenu* TabMenu() const { return FTabMenu.get(); }

    int IndexOfTabAt(int x, int y) const;
    // Left edge of the first visible tab.
    int TabsLeft() const;
    void CalcTabWidth();

    // Button handlers, public so that the owner's keys can reach them.
    void LeftScroll();
    void RightScroll();
    void CloseTabClick();

    TKRTabDrawEvent OnDrawTab;
    TKRItemClickEvent OnClickTab;
    TKRTabCloseEvent OnCloseTab;
    std::function<void(QWidget* Sender, Qt::MouseButton Button, int X, int Y)> OnMouseDown;
    // A context menu asked for at a client point (the mouse, or (-1, -1) from the keyboard);
    // Handled true keeps the strip's own menu away.
    std::function<void(QWidget* Sender, QPoint MousePos, bool& Handled)> OnContextPopup;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    void TabsChanged();
    void UpdateMenu();
    void MenuPopup();
    void FollowIndex(int index);
    void PlaceCloseButton();

    QStringList FTabs;
    int FFirstIndex = -1;
    int FTabWidth = 0;
    int FTabIndex = -1;
    int FMinTabWidth = 60;
    int FHotIndex = -1;
    int FAvailWidth = 0;
    int FVisibleCount = 1;
    TColor FActiveColor = clRed;
    TColor FHotColor = clBlue;
    TColor FColor = clWindow;
    TColor FFontColor = clWindowText;
    TKRPngButton* FCloseButton = nullptr;
    TKRPngButton* FMenuButton = nullptr;
    TKRPngButton* FLeftScrollButton = nullptr;
    TKRPngButton* FRightScrollButton = nullptr;
    QImage FTabImage;
    std::unique_ptr<QMenu> FTabMenu;
    int FCloseTag = -1;
};
