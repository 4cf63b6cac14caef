/*
 * Maps a 64-bit progress value to a small whole step and draws the bar for that step. Setters that
 * touch progress, range or step count call StepChanged, which recomputes FCurrentStep; BarEnd
 * turns it into a pixel edge for paintEvent. In segmented mode the step count comes from the
 * widget's size, in smooth mode from SetTotalStep.
 */
#include "controls/KRProgressBar.h"

#include "controls/KRControlTypes.h"

#include <QCoreApplication>
#include <QPainter>
#include <QResizeEvent>

#include <cstdlib>

TKRProgressBar::TKRProgressBar(QWidget* parent) : QWidget(parent)
{
    // The segment arithmetic divides by height - 5.
    setMinimumHeight(6);
    resize(100, 20);
    FTotalStep = SegmentSteps();
}

bool TKRProgressBar::StepChanged()
{
    // Rounds down, so the last step shows only at the full value: with 6 steps and a maximum of
    // 100, 99 gives 5.
    const int s = int(std::uint32_t(FProgress * std::uint64_t(std::max(0, FTotalStep)) / FMaxValue));
    if (s == FCurrentStep)
        return false;
    FCurrentStep = s;
    return true;
}

void TKRProgressBar::SetProgress(std::uint64_t v)
{
    // A rising range needs SetMaxValue first, or the larger progress is dropped here.
    if (v == FProgress || v > FMaxValue)
        return;
    FProgress = v;
    if (StepChanged()) {
        repaint();
        // Events run inside this call, so handlers may re-enter the bar; its fields are already up
        // to date by now.
        QCoreApplication::processEvents();
    }
}

void TKRProgressBar::SetMaxValue(std::uint64_t v)
{
    if (v == FMaxValue || v == 0)
        return;
    if (!FSmooth)
        FTotalStep = SegmentSteps();
    FMaxValue = v;
    if (StepChanged())
        update();
}

void TKRProgressBar::SetTotalStep(int v)
{
    if (!FSmooth || v == FTotalStep || v <= 0 || v > width() - 6)
        return;
    FTotalStep = v;
    if (StepChanged())
        update();
}

void TKRProgressBar::SetSmooth(bool v)
{
    if (v == FSmooth)
        return;
    FSmooth = v;
    StepChanged();
    update();
}

void TKRProgressBar::SetBorderColor(TColor c)
{
    if (c != FBorderColor) {
        FBorderColor = c;
        update();
    }
}

void TKRProgressBar::SetInnerShadow(bool v)
{
    if (v != FInnerShadow) {
        FInnerShadow = v;
        update();
    }
}

void TKRProgressBar::SetBarColor(TColor c)
{
    if (c != FBarColor) {
        FBarColor = c;
        update();
    }
}

void TKRProgressBar::SetColor(TColor c)
{
    if (c != FColor) {
        FColor = c;
        update();
    }
}

void TKRProgressBar::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (!FSmooth) {
        FTotalStep = SegmentSteps();
        // The shown step follows the new segment count at once.
        StepChanged();
    }
}

int TKRProgressBar::BarEnd() const
{
    if (FCurrentStep <= 0 || FTotalStep <= 0)
        return 0;
    const int W = width(), H = height();
    const int steps = std::min(FCurrentStep, FTotalStep);
    if (FSmooth)
        return (W - 6) * steps / FTotalStep + 3;
    int x = (H - 5) * steps + 3;
    // A remainder too narrow for another segment is filled: at 100 x 20, six segments end at 93,
    // and the edge moves to 97.
    if (W - 3 - x < H - 5)
        x = W - 3;
    return x;
}

void TKRProgressBar::paintEvent(QPaintEvent*)
{
    const int W = width(), H = height();
    QPainter p(this);
    const QColor back = KRColorToQColor(FColor, palette());
    p.setBrush(back);
    p.setPen(KRColorToQColor(FBorderColor));
    p.drawRoundedRect(QRectF(0.5, 0.5, W - 1, H - 1), 2.5, 2.5);
    if (FInnerShadow) {
        const QColor shadow(std::abs(back.red() - 60), std::abs(back.green() - 60), std::abs(back.blue() - 60));
        p.setPen(shadow);
        p.drawLine(2, 1, W - 3, 1);
        p.drawLine(1, 2, 1, H - 3);
        p.drawPoint(2, 2);
    }
    const int x = BarEnd();
    if (x <= 3)
        return;
    const QColor bar = KRColorToQColor(FBarColor);
    p.fillRect(QRect(QPoint(3, 3), QPoint(x - 1, H - 4)), bar);
    const int h = H - 6;
    // At most two highlight rows per side; at height 20 the outer rows are 60 brighter and the
    // next ones 30. At the minimum height g is negative and none is drawn.
    const int g = std::min(2, h % 2 ? (h - 1) / 2 : (h - 2) / 2);
    for (int i = 0; i < g; ++i) {
        const int d = (g - i) * 30;
        p.setPen(QColor(std::min(255, bar.red() + d), std::min(255, bar.green() + d), std::min(255, bar.blue() + d)));
        p.drawLine(3, 3 + i, x - 1, 3 + i);
        p.drawLine(3, H - 4 - i, x - 1, H - 4 - i);
    }
    // Cuts a two-pixel gap at each segment's end; at height 20 the first covers columns 16 and 17.
    if (!FSmooth)
        for (int s = 1; s <= std::min(FCurrentStep, FTotalStep); ++s)
            p.fillRect(QRect(QPoint(s * (H - 5) + 1, 3), QPoint(s * (H - 5) + 2, H - 4)), back);
}
