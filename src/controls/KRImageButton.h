// A windowless button showing one cell of an ARGB image strip (normal, mouse over, disabled,
// pressed), optionally with its caption beside, above, below or over the image.  It works as a
// push button, a check button or a menu button.
#pragma once

#include "controls/KRControlTypes.h"

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class TKRImageButton;
using TKRButtonMouseEvent = std::function<void(QWidget* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;

// Shows `menu` at `globalPos` with the popup alignment bits (0x4 centre, 0x8 right,
// 0x10 vertical centre, 0x20 bottom) and runs it until it closes.  Answers false when `owner` was
// destroyed meanwhile.
bool KRExecPopupMenu(QWidget* owner, QMenu* menu, QPoint globalPos, int align);

// Cell choice of a strip of `numImages` cells (0 normal, 1 over, 2 disabled, 3 pressed).
int KRImageButtonCell(int numImages, bool pressed, bool hot, bool enabled);

class TKRImageButton : public QWidget {
    Q_OBJECT
    // The caption a language file's "Caption" line sets.
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TKRImageButton(QWidget* parent = nullptr);

    const QImage& Image() const { return FImage; }
    void SetImage(const QImage& img);
    // To be called after the image was changed in place through ImageRef().
    void ImageChanges();
    QImage& ImageRef() { return FImage; }

    int NumImages() const { return FNumImages; }
    void SetNumImages(int n);
    TKRButtonState State() const { return FState; }
    void SetState(TKRButtonState s);
    TKRBtnTextLayout TextLayout() const { return FTextLayout; }
    void SetTextLayout(TKRBtnTextLayout l);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v);
    bool Down() const { return FDown; }
    void SetDown(bool v);
    bool Hot() const { return FHot; }
    bool ShowText() const { return FShowText; }
    void SetShowText(bool v);
    bool Stretch() const { return FStretch; }
    void SetStretch(bool v);
    bool Proportional() const { return FProportional; }
    void SetProportional(bool v);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int v);
    QMenu* DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(QMenu* m);
    TColor TextHotColor() const { return FTextHotColor; }
    void SetTextHotColor(TColor c) { FTextHotColor = c; }
    bool CheckButton() const { return FCheckButton; }
    void SetCheckButton(bool v) { FCheckButton = v; }
    TKRBtnImagesLayout ImagesLayout() const { return FImagesLayout; }
    void SetImagesLayout(TKRBtnImagesLayout l);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& s);
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor c);
    bool DroppedDown() const { return FDroppedDown; }
    bool InMenu() const { return FInMenu; }

    TNotifyEvent OnClick;
    TKRButtonMouseEvent OnMouseDown;
    TKRButtonMouseEvent OnMouseMove;
    TKRButtonMouseEvent OnMouseUp;

    // Opens the drop-down menu as a click would.
    void DropDown();
    virtual void Click();
    void AdjustSize();

    QSize CellSize() const;
    // Whether the button is drawn pressed now.
    bool IsPressedLook() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;

private:
    QImage FImage;
    int FNumImages = 1;
    TKRButtonState FState = qbsNormal;
    TKRBtnTextLayout FTextLayout = qtlBottom;
    bool FTransparent = true;
    bool FDown = false;
    bool FHot = false;
    bool FShowText = false;
    bool FStretch = false;
    bool FProportional = true;
    int FSpacing = 2;
    QPointer<QMenu> FDropDownMenu;
    TColor FTextHotColor = clBlue;
    bool FDroppedDown = false;
    bool FInMenu = false;
    bool FCheckButton = false;
    TKRBtnImagesLayout FImagesLayout = qilHorizontal;
    bool FAutoSize = true;
    QString FCaption;
    TColor FFontColor = clBtnText;
    bool FClicked = false;      // a left press on the button waits for its release
    bool FSwallowPress = false; // the press that closed our menu must not reopen it
};
