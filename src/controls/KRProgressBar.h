// A rounded progress bar over an unsigned 64-bit range, drawn as segments whose size follows the
// bar's height or as one smooth bar.  It repaints only when the shown step changes.  Main thread
// only.
#pragma once

#include "platform/Win32.h"

#include <QWidget>

#include <cstdint>

class TKRProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit TKRProgressBar(QWidget* parent = nullptr);

    std::uint64_t Progress() const { return FProgress; }
    // Ignored above MaxValue; a changed step repaints at once, even while the caller keeps the
    // main thread busy.
    void SetProgress(std::uint64_t v);
    std::uint64_t MaxValue() const { return FMaxValue; }
    void SetMaxValue(std::uint64_t v); // 0 is ignored
    int TotalStep() const { return FTotalStep; }
    // Only in smooth mode, 1 to width - 6.
    void SetTotalStep(int v);
    int CurrentStep() const { return FCurrentStep; }
    bool Smooth() const { return FSmooth; }
    void SetSmooth(bool v);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor c);
    bool InnerShadow() const { return FInnerShadow; }
    void SetInnerShadow(bool v);
    TColor BarColor() const { return FBarColor; }
    void SetBarColor(TColor c);
    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    // The right end of the bar for the current step; 0 when nothing is drawn.
    int BarEnd() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    bool StepChanged();
    int SegmentSteps() const { return (width() - 6) / std::max(1, height() - 5); }
    TColor FBorderColor = 0x3C3C3C;
    bool FInnerShadow = true;
    std::uint64_t FProgress = 0;
    std::uint64_t FMaxValue = 100;
    int FTotalStep = 6;
    int FCurrentStep = 0;
    TColor FBarColor = 0x31D32E;
    bool FSmooth = false;
    TColor FColor = clWindow;
};
