// A small top-most popup showing one text in a given screen rectangle.  It never takes the
// activation or the keyboard focus, lets the mouse through to the window beneath, and hides
// itself after HideDelay milliseconds.
#pragma once

#include "platform/Win32.h"

#include <QEvent>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

class TKRToolTipWnd : public QWidget {
    Q_OBJECT
public:
    // The owner is the widget the tip belongs to; the popup is a separate window that stays with
    // the owner's top-level window.
    explicit TKRToolTipWnd(QWidget* owner = nullptr);
    ~TKRToolTipWnd() override;

    QString TipText;
    QRect TipRect;        // used by Show() without arguments
    int HideDelay = 5000; // milliseconds
    bool SingleLine = true;
    int Tag = 0;          // left to the owner

    TColor Color = clInfoBk;
    TColor FontColor = clInfoText;

    // Shows text in rect (screen coordinates), four pixels taller than the rectangle; the hide
    // delay starts over on every call.
    void Show(const QRect& rect, const QString& text);
    // Shows TipText in TipRect when both are set.
    void Show();
    void Hide();
    // Timer handler of the hide delay.
    void Timer();

    const QTimer& HideTimer() const { return FHideTimer; }

    // True for the window messages after which the owner hides the tip.
    static bool IsHintMsg(unsigned msg);
    // The same for Qt events the owner receives (focus loss, moves, wheel, activation, keys).
    static bool IsHintEvent(QEvent::Type type);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer FHideTimer;
};
