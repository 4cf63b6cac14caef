/*
 * Paints a flat panel in one pass: a background fill, then either the owner's OnPaint or two
 * nested bevels with a centred caption. The setters store a value and call update(), so several
 * changes in a row can share one later repaint. Both bevels shrink the same rectangle, so the
 * outer one must be drawn before the inner one, and the caption gets what remains.
 */
#include "controls/KRPaintPanel.h"
#include "controls/KRControlTypes.h"

#include <QPainter>
#include <algorithm>

TKRPaintPanel::TKRPaintPanel(QWidget* parent) : QWidget(parent)
{
    // Every pixel is painted by paintEvent: no background erase, so no flicker on resize.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 100);
}

void TKRPaintPanel::SetCustomDraw(bool v)
{
    if (v == FCustomDraw)
        return;
    FCustomDraw = v;
    update();
}

void TKRPaintPanel::SetColor(TColor c)
{
    FColor = c;
    update();
}

void TKRPaintPanel::SetCaption(const QString& s)
{
    FCaption = s;
    update();
}

void TKRPaintPanel::SetBevelOuter(TBevelCut b)
{
    FBevelOuter = b;
    update();
}

void TKRPaintPanel::SetBevelInner(TBevelCut b)
{
    FBevelInner = b;
    update();
}

void TKRPaintPanel::SetBevelWidth(int w)
{
    FBevelWidth = std::max(0, w);
    update();
}

void TKRPaintPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), KRColorToQColor(FColor, pal));
    // Bevels and caption are left out here even when OnPaint is empty; a handler draws over the
    // filled background.
    if (FCustomDraw) {
        if (OnPaint)
            OnPaint(this, &p, rect());
        return;
    }
    QRect r = rect();
    auto bevel = [&](TBevelCut cut) {
        if (cut == bvNone)
            return;
        if (cut != bvSpace) {
            const QColor tl = KRColorToQColor(cut == bvRaised ? clBtnHighlight : clBtnShadow, pal);
            const QColor br = KRColorToQColor(cut == bvRaised ? clBtnShadow : clBtnHighlight, pal);
            // One ring per turn: a width of 2 leaves 96 x 96 of a 100 x 100 panel. The bottom and
            // right lines come second and so own the two corners they share.
            for (int i = 0; i < FBevelWidth && r.width() > 1 && r.height() > 1; ++i) {
                p.setPen(tl);
                p.drawLine(r.topLeft(), r.topRight());
                p.drawLine(r.topLeft(), r.bottomLeft());
                p.setPen(br);
                p.drawLine(r.bottomLeft(), r.bottomRight());
                p.drawLine(r.topRight(), r.bottomRight());
                r.adjust(1, 1, -1, -1);
            }
        } else {
            r.adjust(FBevelWidth, FBevelWidth, -FBevelWidth, -FBevelWidth);
        }
    };
    bevel(FBevelOuter);
    bevel(FBevelInner);
    if (!FCaption.isEmpty()) {
        p.setPen(KRColorToQColor(clBtnText, pal));
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, FCaption);
    }
}
