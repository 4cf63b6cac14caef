/*
 * Shows a passing notice and fades it out, driven by one timer. ShowMessage resets the fade state,
 * sizes and centres the window, draws the picture into FBuffer and starts the timer with the
 * display time. The first timeout switches the timer to short fade steps; each step lowers the
 * alpha that paintEvent applies to the buffer, until the window hides. ShowMessageForm is the
 * entry point and uses the shared instance in fMessage.
 */
#include "shell/formMessage.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

TfMessage* fMessage = nullptr;

namespace {
constexpr int kFadeInterval = 15; // ms per fade step
constexpr int kLayoutBox = 500;   // the text is measured (and wrapped) in a box of this size
constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
} // namespace

TfMessage::TfMessage(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                          Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("fMessage"));
    setWindowTitle(QStringLiteral("Message"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    QFont f = font();
    f.setPixelSize(19);
    setFont(f);
    resize(1, 1);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Just a starting value; ShowMessage sets the interval for each notice.
    Timer1->setInterval(3000);
    connect(Timer1, &QTimer::timeout, this, &TfMessage::Timer1Timer);
    if (!fMessage)
        fMessage = this;
    // Emitted from the QObject destructor, when the TfMessage part is already gone, so the handler
    // only compares the address.
    connect(this, &QObject::destroyed, [this] {
        if (fMessage == this)
            fMessage = nullptr;
    });
}

// Measuring and drawing must both use this font; bold text is wider and would not fit a size
// measured with the plain one.
QFont TfMessage::NoticeFont() const
{
    QFont f = font();
    f.setBold(true);
    return f;
}

QSize TfMessage::MeasureText() const
{
    return QFontMetrics(NoticeFont()).boundingRect(QRect(0, 0, kLayoutBox, kLayoutBox), kTextFlags, FText).size();
}

void TfMessage::ShowMessage(QWidget* control, const QString& text, int milliseconds)
{
    // Resetting both fields lets a call in the middle of a fade start again at full alpha.
    FFadeStep = 0;
    FFading = false;
    FText = text;
    const QSize t = MeasureText();
    // Leaves 20 pixels around the text, but at least 100 each way: a text of 200 by 24 gives a
    // window of 240 by 100.
    const int w = qMax(t.width() + 40, 100), h = qMax(t.height() + 40, 100);
    QRect bounds;
    // A top-level window already has global coordinates; a child's position must be mapped to the
    // screen first.
    if (control)
        bounds = control->isWindow() ? control->frameGeometry() : QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
    else if (const QScreen* s = QGuiApplication::primaryScreen())
        bounds = s->availableGeometry();
    setGeometry(bounds.left() + (bounds.width() - w) / 2, bounds.top() + (bounds.height() - h) / 2, w, h);
    FBuffer = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    FBuffer.fill(Qt::transparent);
    // The timer may still be running at the fade interval, so it is restarted to count the full
    // time from now.
    Timer1->stop();
    Timer1->setInterval(milliseconds);
    Timer1->start();
    show();
    PaintLayered(true);
    raise();
}

void TfMessage::PaintLayered(bool redraw)
{
    if (redraw) {
        FBuffer.fill(Qt::transparent);
        QPainter p(&FBuffer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const int w = FBuffer.width(), h = FBuffer.height();
        QPainterPath box;
        box.addRoundedRect(QRectF(2, 2, w - 4, h - 4), 10, 10);
        p.fillPath(box, QColor(0x22, 0x22, 0x22, 0xBB));
        p.setFont(NoticeFont());
        const QSize t = MeasureText();
        // For a text 200 wide in a window of 240 this gives x = 21. The shadow goes there and the
        // white text at 20, which is the exact centre.
        const int x = int((w - 2 - t.width()) * 0.5 + 2), y = int((h - 2 - t.height()) * 0.5 + 2);
        // A black copy one pixel down and right shows as the shadow of the white text.
        p.setPen(Qt::black);
        p.drawText(QRect(x, y, t.width(), t.height()), kTextFlags, FText);
        p.setPen(Qt::white);
        p.drawText(QRect(x - 1, y - 1, t.width(), t.height()), kTextFlags, FText);
    }
    update();
}

void TfMessage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Source mode replaces the old pixels, alpha included; blending a transparent colour over them
    // would change nothing.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setOpacity(CurrentAlpha() / 255.0);
    p.drawImage(0, 0, FBuffer);
}

void TfMessage::Timer1Timer()
{
    // The first timeout ends the display time and leaves the alpha at 255. The next five ticks
    // raise the step to 5 and the sixth hides the window, so the fade takes about 6 * 15 = 90 ms.
    if (!FFading) {
        Timer1->stop();
        FFading = true;
        Timer1->setInterval(kFadeInterval);
        Timer1->start();
    } else if (FFadeStep == 5) {
        Timer1->stop();
        hide();
    } else {
        ++FFadeStep;
        PaintLayered(true);
    }
}

void ShowMessageForm(QWidget* control, const QString& text, int milliseconds)
{
    if (!fMessage && control) // normally made at start-up; else it lives as long as the window
        new TfMessage(control->window());
    // Reached without an instance when there is no control to take a parent window from; the
    // notice is then dropped.
    if (!fMessage)
        return;
    fMessage->ShowMessage(control, text, milliseconds);
    if (control)
        control->setFocus();
}
