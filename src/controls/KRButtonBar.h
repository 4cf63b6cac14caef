// The bar of function-key buttons along the bottom of the main window: equal-width items, each
// a key name ("F5") in the head colour followed by its caption, with dividers and a size grip
// at the right end that resizes the owning window.
#pragma once

#include "controls/KRControlTypes.h"
#include "shell/LangManager.h"

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <functional>

class QPainter;

using TKRBBDrawEvent = std::function<void(QWidget* Sender, QPainter* ACanvas, const QRect& ARect)>;
using TKRBBDrawItemEvent = std::function<void(QWidget* Sender, QPainter* ACanvas, int AIndex, const QRect& ARect,
                                              bool AHotItem, bool AIsDownState)>;

class TKRButtonBar : public QWidget, public IKRTranslatableItems {
    Q_OBJECT
public:
    explicit TKRButtonBar(QWidget* parent = nullptr);

    // A non-empty text replaces the items with its lines ("key=caption"); an empty text keeps them.
    void SetText(const QString& text);
    void SetItems(const QStringList& items);
    const QStringList& Items() const { return FItems; }
    // Batch changes of the items: painting waits until EndUpdate.
    void BeginUpdate() { ItemsChanging(this); }
    void EndUpdate() { ItemsChange(this); }

    // Key and caption of an item: the text before the first "=" and the rest; a line without
    // "=" is all caption.
    QString ItemKey(int index) const;
    QString ItemCaption(int index) const;
    // A disabled item shows its caption greyed, is never hot and gives no click. New items
    // (SetItems, SetText) start enabled.
    void SetItemEnabled(int index, bool enabled);
    bool ItemEnabled(int index) const;

    // A language file's list replaces the items in order: an entry holding "=" is a whole line,
    // an entry without one replaces the caption and keeps the key.
    int TranslatableItemCount() const override { return int(FItems.size()); }
    void SetTranslatableItemText(int index, const QString& text) override;

    TColor HotColor() const { return FHotColor; }
    void SetHotColor(TColor c);
    TColor HeadColor() const { return FHeadColor; }
    void SetHeadColor(TColor c);
    bool SizeGrip() const { return FSizeGrip; }
    void SetSizeGrip(bool v);
    bool ShowDivier() const { return FShowDivier; }
    void SetShowDivider(bool v);
    bool DrawDefBack() const { return FDrawDefBack; }
    void SetDrawDefBack(bool v);
    bool DrawHeader() const { return FDrawHeader; }
    void SetDrawHeader(bool v);
    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor c);
    const QImage& BackImage() const { return FBackImage; }
    void SetBackImage(const QImage& img);
    const QImage& DividerImage() const { return FDividerImage; }
    void SetDividerImage(const QImage& img);

    int GetItemAt(int x, int y) const;
    // The item's rectangle as (left, top, right, bottom) with right and bottom exclusive.
    QRect ItemRect(int index) const;
    int ItemWidth() const { return FItemWidth; }
    int HotIndex() const { return FHotIndex; }
    int DownIndex() const { return FDownIndex; }
    bool Updating() const { return FUpdating; }

    void DrawItem(QPainter& p, int index, QRect r, bool hot);
    void DrawSizeGrip(QPainter& p);

    TNotifyEvent OnItemsChange;
    TKRItemClickEvent OnClick;
    TKRBBDrawEvent OnDrawBackground;
    TKRBBDrawItemEvent OnDrawItem;
    std::function<void(QWidget* Sender, Qt::MouseButton Button, int X, int Y)> OnMouseDown;

protected:
    virtual void ItemsChange(QObject* Sender);
    virtual void ItemsChanging(QObject* Sender);

    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void CalcItemWidth();
    int Grip() const { return FSizeGrip ? 18 : 0; }

    QStringList FItems;
    QList<bool> FItemDisabled; // parallel to FItems
    bool FShowDivier = true;
    bool FSizeGrip = true;
    int FItemWidth = 0;
    TColor FHotColor = clRed;
    TColor FHeadColor = clBlue;
    int FHotIndex = -1;
    int FDownIndex = -1;
    bool FDrawDefBack = true;
    bool FDrawHeader = true;
    bool FUpdating = false;
    TColor FColor = clBtnFace;
    TColor FFontColor = clBtnText;
    QImage FBackImage;
    QImage FDividerImage;
    // Resizing the window by hand where the window system cannot do it.
    bool FGripDrag = false;
    QPoint FGripStart;
    QSize FGripStartSize;
};
