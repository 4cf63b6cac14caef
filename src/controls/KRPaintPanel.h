// A panel that can paint itself through its owner's OnPaint without flicker; the base of the
// file panel view, the toolbar strip and the message box's title strip.
#pragma once

#include "platform/Win32.h"

#include <QString>
#include <QWidget>
#include <functional>

class QPainter;
class TKRPaintPanel;

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

using TPanelPaintEvent = std::function<void(TKRPaintPanel* Sender, QPainter* ACanvas, const QRect& Rect)>;

class TKRPaintPanel : public QWidget {
    Q_OBJECT
public:
    explicit TKRPaintPanel(QWidget* parent = nullptr);

    TPanelPaintEvent OnPaint;

    bool CustomDraw() const { return FCustomDraw; }
    void SetCustomDraw(bool v);

    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& s);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut b);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut b);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int w);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool FCustomDraw = false;
    TColor FColor = clBtnFace;
    QString FCaption;
    TBevelCut FBevelOuter = bvRaised;
    TBevelCut FBevelInner = bvNone;
    int FBevelWidth = 1;
};
