// The on-screen notice: a rounded, semi-transparent dark box with white text, centred over a
// window for a given time and then faded out in five steps.  It takes no input: clicks go to
// the windows below.  One instance, fMessage, made at start-up after the main window.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

class TfMessage : public QWidget {
    Q_OBJECT
public:
    explicit TfMessage(QWidget* parent = nullptr);

    // Shows `text` centred on `control`'s bounds for `milliseconds`, then fades it out.  A new
    // call in any state starts over with the new text.
    void ShowMessage(QWidget* control, const QString& text, int milliseconds);
    // With redraw, draws the picture anew; in all cases shows it at the current step's alpha.
    void PaintLayered(bool redraw);
    // Alpha of the current fade step: 255, 215, 175, 135, 95, 55.
    int CurrentAlpha() const { return 255 - 40 * FFadeStep; }

    int FFadeStep = 0;
    bool FFading = false;
    QImage FBuffer;
    QString FText;
    QTimer* Timer1;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void Timer1Timer();
    QFont NoticeFont() const;
    QSize MeasureText() const;
};

extern TfMessage* fMessage;

// ShowMessage on fMessage (made on first use when the main window has not made it), then the
// control gets the focus.
void ShowMessageForm(QWidget* control, const QString& text, int milliseconds);
