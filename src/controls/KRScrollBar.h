// The program's own scroll bar: drawn by itself so that a skin can give it images for the track,
// the thumb and the two arrow buttons.  Unlike QScrollBar it raises OnScroll for programmatic
// moves too, repeats every 80 ms after a first 300 ms, and keeps a thumb of at least 20 pixels.
#pragma once

#include "platform/Win32.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>

enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };
enum TScrollBarKind { sbHorizontal, sbVertical };

class TKRScrollBar;
using TKRScrollBarNotifyEvent = std::function<void(TKRScrollBar* Sender)>;
using TScrollEvent = std::function<void(TKRScrollBar* Sender, TScrollCode ScrollCode, int& ScrollPos)>;

// Block operations on ARGB images used for cutting and turning skin pieces.
// Copies the width x height block at (x, y) of src to the top-left corner of dest; dest is
// enlarged (transparent) when it is smaller than the block.
void CopyPngRect(const QImage& src, int x, int y, int width, int height, QImage& dest);
void RotatePngClockwise(QImage& img);
void TransposePng(QImage& img);
void FlipPngVertical(QImage& img);

class TKRScrollBar : public QWidget {
    Q_OBJECT
public:
    // Areas answered by GetAreaAt.
    enum { areaNone = 0, areaThumb = 1, areaFirstButton = 2, areaSecondButton = 3, areaTrack = 4 };

    explicit TKRScrollBar(QWidget* parent = nullptr);
    ~TKRScrollBar() override;

    TColor ThumbColor = clBtnFace;
    TKRScrollBarNotifyEvent OnChange;
    TScrollEvent OnScroll;
    // Length of each arrow button along the bar; after changing it call SetButtonSize or resize.
    int ButtonSize = 16;

    int Min() const { return FMin; }
    int Max() const { return FMax; }
    int PageSize() const { return FPageSize; }
    int Position() const { return FPosition; }
    int SmallChange() const { return FSmallChange; }
    int LargeChange() const { return FLargeChange; }
    TScrollBarKind Kind() const { return FKind; }
    TColor Color() const { return FColor; }

    void SetMin(int v) { SetParams(FPosition, v, FMax); }
    void SetMax(int v) { SetParams(FPosition, FMin, v); }
    void SetPosition(int v) { SetParams(v, FMin, FMax); }
    void SetPageSize(int v);
    void SetSmallChange(int v);
    void SetLargeChange(int v);
    void SetKind(TScrollBarKind k);
    void SetColor(TColor c);
    void SetButtonSize(int v);
    void SetParams(int position, int min, int max);

    const QImage& ImageBackground() const { return FImageBackground; }
    const QImage& ImageThumb() const { return FImageThumb; }
    const QImage& ImageButton() const { return FImageButton; }
    void SetImageBackground(const QImage& img);
    void SetImageThumb(const QImage& img);
    void SetImageButton(const QImage& img);

    // Moves to pos as a user action would, raising OnScroll.
    void Scroll(TScrollCode code, int pos);
    // Keeps Position in range, then raises OnChange.
    void Change();

    int GetAreaAt(int x, int y) const;
    int GetScrollWidth() const;
    void UpdateThumbWidth();
    void RecalcThumbPos();
    void ThumbMoved(int x, int y);
    // One auto-repeat step (the timer's handler).
    void DoScrollTimer();

    // State, for the owner and for tests.
    int ThumbWidth() const { return FThumbWidth; }
    int ThumbPos() const { return FThumbPos; }
    int HotArea() const { return FHotArea; }
    int PressedArea() const { return FPressedArea; }
    bool MouseInside() const { return FMouseInside; }
    bool MousePressed() const { return FMousePressed; }
    bool Dragging() const { return FDragging; }
    const QTimer& ScrollTimer() const { return FScrollTimer; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;

private:
    int BarLength() const { return FKind == sbVertical ? height() : width(); }
    int BarThickness() const { return FKind == sbVertical ? width() : height(); }
    int Along(int x, int y) const { return FKind == sbVertical ? y : x; }
    int ClampPos(int pos) const;
    void DrawPiece(QPainter& p, const QImage& piece, int along);

    int FHotArea = 0;
    bool FMouseInside = false;
    bool FMousePressed = false;
    int FMouseX = 0, FMouseY = 0;
    int FPressedArea = 0;
    int FThumbWidth = 0;
    int FMin = 0;
    int FMax = 100;
    int FPageSize = 0;
    int FPosition = 0;
    TScrollBarKind FKind = sbVertical;
    bool FDragging = false;
    int FDragOffsetX = 0, FDragOffsetY = 0;
    int FThumbPos = 16;
    QTimer FScrollTimer;
    int FSmallChange = 1;
    int FLargeChange = 1;
    TColor FColor = clWindow;
    QImage FImageBackground;
    QImage FImageThumb;
    QImage FImageButton;
};
