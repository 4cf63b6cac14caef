// A windowless button showing one of four images with alpha (normal, mouse over, pressed,
// disabled), optionally with its caption.  A missing mouse-over image is made by tinting the
// normal one, a missing disabled image by halving its opacity.
#pragma once

#include "controls/KRImageButton.h"

#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>

// Raised before the drop-down menu is shown; the handler may move the point and choose the
// alignment bits (see KRExecPopupMenu).
using TKRDropDownEvent = std::function<void(QWidget* Sender, QPoint& PopupPos, int& Align)>;

// The normal image tinted toward `color` with strength 0..255.
QImage KRTintImage(const QImage& img, const QColor& color, int intensity);
// The image with every alpha value halved.
QImage KRHalfAlphaImage(const QImage& img);

class TKRPngButton : public QWidget {
    Q_OBJECT
    // The caption a language file's "Caption" line sets.
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TKRPngButton(QWidget* parent = nullptr);

    const QImage& ImageNormal() const { return FImageNormal; }
    const QImage& ImageOver() const { return FImageOver; }
    const QImage& ImageDown() const { return FImageDown; }
    const QImage& ImageDisabled() const { return FImageDisabled; }
    void SetNormalImage(const QImage& img);
    void SetOverImage(const QImage& img);
    void SetDownImage(const QImage& img);
    void SetDisabledImage(const QImage& img);
    // Fills the four images from the cells of one strip (normal, over, down, disabled); a
    // count below 1 is ignored.
    void SetImages(const QImage* strip, int count, bool horizontal);

    TKRButtonState State() const { return FState; }
    void SetState(TKRButtonState s);
    TKRBtnTextLayout Layout() const { return FLayout; }
    void SetLayout(TKRBtnTextLayout l);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v);
    bool Down() const { return FDown; }
    void SetDown(bool v);
    bool Checked() const { return FDown; }
    void SetChecked(bool v) { SetDown(v); }
    bool Hot() const { return FHot; }
    bool MouseIsDown() const { return FMouseIsDown; }
    bool ShowText() const { return FShowText; }
    void SetShowText(bool v);
    int Spacing() const { return FSpacing; }
    void SetSpacing(int v);
    QMenu* DropDownMenu() const { return FDropDownMenu; }
    void SetDropDownMenu(QMenu* m) { FDropDownMenu = m; }
    TColor HighlightColor() const { return FHighlightColor; }
    void SetHighlightColor(TColor c);
    int HighlightIntense() const { return FHighlightIntense; }
    void SetHighlightIntense(int v);
    bool CheckButton() const { return FCheckButton; }
    void SetCheckButton(bool v);
    bool Center() const { return FCenter; }
    void SetCenter(bool v);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& s);
    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    bool DroppedDown() const { return FDroppedDown; }

    TKRDropDownEvent OnDropDown;
    TNotifyEvent OnClick;
    TKRButtonMouseEvent OnMouseDown;
    TKRButtonMouseEvent OnMouseMove;
    TKRButtonMouseEvent OnMouseUp;

    void AdjustBounds();
    void DropDown();
    virtual void Click();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;

private:
    QImage FImageNormal, FImageOver, FImageDown, FImageDisabled;
    TKRButtonState FState = qbsNormal;
    TKRBtnTextLayout FLayout = qtlRight;
    bool FTransparent = true;
    bool FDown = false;
    bool FMouseIsDown = false;
    bool FHot = false;
    bool FShowText = false;
    int FSpacing = 4;
    QPointer<QMenu> FDropDownMenu;
    TColor FHighlightColor = clBlack;
    int FHighlightIntense = 0;
    bool FDroppedDown = false;
    bool FInMenu = false;
    bool FCheckButton = false;
    bool FCenter = true;
    bool FAutoSize = true;
    QString FCaption;
    TColor FColor = clBtnFace;
    bool FClicked = false;
    bool FSwallowPress = false;
};
