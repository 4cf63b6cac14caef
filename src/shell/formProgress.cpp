/*
 * Draws a looping picture of files being copied, recycled or deleted and builds the fixed-size
 * progress dialog that shows it. A timer moves the frame number on and asks for a repaint, which
 * works out the whole picture from that number and the chosen kind. Cancelling only raises flags;
 * the dialog goes away once CloseProgress has set FCanClose, which closeEvent and reject both
 * test.
 */
#include "shell/formProgress.h"

#include "shell/LangManager.h"
#include "shell/KRLabel.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <QProgressBar>
#include <QPushButton>

namespace {
// Plain text keeps markup characters in a path from being interpreted; with auto-size off the
// label keeps the given rectangle.
TKRLabel* PlainLabel(QWidget* parent, const char* name, const QRect& r, Qt::TextElideMode elide, const QString& text = {})
{
    auto* l = NewDialogLabel(parent);
    l->setObjectName(QLatin1StringView(name));
    l->SetPlain(true);
    l->SetAutoSize(false);
    l->SetElideMode(elide);
    l->setGeometry(r);
    l->setText(text);
    return l;
}
} // namespace

// --- TKRAnimate ------------------------------------------------------------------------

TKRAnimate::TKRAnimate(QWidget* parent) : QWidget(parent), FFrame(StopFrame)
{
    // One step every 60 ms makes a loop of 24 frames last about 1.44 seconds.
    FTimer.setInterval(60);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        FFrame = (FFrame + 1) % FrameCount;
        update();
    });
}

void TKRAnimate::SetCommonAVI(TKRCommonAVI kind)
{
    if (kind == FCommonAVI)
        return;
    FCommonAVI = kind;
    if (kind == aviNone)
        SetActive(false);
    update();
}

// Asking for play while the kind is aviNone ends in the stopping branch, so the kind must be set
// first. A call while already playing does not go back to frame 0.
void TKRAnimate::SetActive(bool on)
{
    if (on && FCommonAVI != aviNone) {
        if (!FTimer.isActive()) {
            FFrame = 0;
            FTimer.start();
        }
    } else {
        FTimer.stop();
        FFrame = StopFrame;
    }
    update();
}

void TKRAnimate::Seek(int frame)
{
    FTimer.stop();
    // Clamped, so that Seek(-5) shows frame 0 and Seek(99) frame 23.
    FFrame = qBound(0, frame, FrameCount - 1);
    update();
}

namespace {

void drawFolder(QPainter& p, const QRectF& r)
{
    QPainterPath tab;
    tab.addRoundedRect(QRectF(r.left(), r.top(), r.width() * 0.45, r.height() * 0.3), 2, 2);
    p.fillPath(tab, QColor(0xD8, 0xA6, 0x3C));
    QPainterPath body;
    body.addRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.18, r.width(), r.height() * 0.82), 3, 3);
    p.fillPath(body, QColor(0xF2, 0xC4, 0x5A));
}

void drawTrash(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(QColor(0x50, 0x5A, 0x64), 2));
    p.setBrush(QColor(0xB4, 0xBE, 0xC8));
    p.drawRect(QRectF(r.left() - 2, r.top(), r.width() + 4, 4));
    p.drawRect(QRectF(r.left() + 2, r.top() + 6, r.width() - 4, r.height() - 6));
}

void drawSheet(QPainter& p, const QPointF& c, qreal opacity)
{
    p.save();
    p.setOpacity(opacity);
    p.setPen(QPen(QColor(0x46, 0x46, 0x46), 1));
    p.setBrush(Qt::white);
    const QRectF r(c.x() - 8, c.y() - 10, 16, 20);
    p.drawRect(r);
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(r.left() + 3, r.top() + 5 + 4 * i), QPointF(r.right() - 3, r.top() + 5 + 4 * i));
    p.restore();
}

} // namespace

void TKRAnimate::paintEvent(QPaintEvent*)
{
    if (FCommonAVI == aviNone)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = height(), w = width();
    const QRectF from(8, h - 40, 44, 34), to(w - 52, h - 40, 44, 34);
    drawFolder(p, from);
    if (FCommonAVI == aviCopyFiles)
        drawFolder(p, to);
    else if (FCommonAVI == aviRecycleFile)
        drawTrash(p, to.adjusted(8, 0, -8, 0));
    // The sheet flies on an arc from the left folder to the right one; the stop frame shows it
    // arrived.  Deleting, it fades on the way.
    const qreal t = qreal(FFrame) / (FrameCount - 1);
    const QPointF start = from.center(), end = to.center();
    // In a widget 272 by 60 the centre goes from x 30 to x 242 at y 37, and halfway the sine lifts
    // it by 36 * 0.6 = 21.6 to y 15.4. The sine is 0 at both ends, so the sheet starts and lands
    // level with the folders.
    const QPointF at(start.x() + (end.x() - start.x()) * t, start.y() - qSin(t * M_PI) * (h - 24) * 0.6);
    drawSheet(p, at, FCommonAVI == aviDeleteFile ? 1.0 - 0.8 * t : 1.0);
}

// --- TfProgress -------------------------------------------------------------------------

TfProgress::TfProgress(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(441, 179);
    const int lineH = fontMetrics().height();
    Animate = new TKRAnimate(this);
    Animate->setObjectName(QStringLiteral("Animate"));
    Animate->setGeometry(20, 0, 272, 60);
    lFrom = PlainLabel(this, "lFrom", QRect(20, 63, 353, lineH), Qt::ElideMiddle);
    lTo = PlainLabel(this, "lTo", QRect(20, 82, 353, lineH), Qt::ElideMiddle);
    // Moved up 4 pixels and made 4 taller, so the lower edge stays at 111 + lineH, where the
    // bottom layout puts the text.
    lFileName = PlainLabel(this, "lFileName", QRect(20, 111 - 4, 317, lineH + 4), Qt::ElideRight);
    lFileName->SetLayout(tlBottom);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(18, 134, 327, 16);
    ProgressBar1->setTextVisible(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(355, 130, 78, 25);
    // As the dialog's one button it would otherwise become the default, and Enter would cancel the
    // job.
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &TfProgress::btnCancelClick);
    lRemaining = PlainLabel(this, "lRemaining", QRect(18, 156, 260, lineH), Qt::ElideRight, QStringLiteral("Remaining"));
    lCount = PlainLabel(this, "lCount", QRect(191, 156, 100, lineH), Qt::ElideLeft, QStringLiteral("(128/1238)"));
    lCount->SetAlignment(taRightJustify);
    if (GlobalLangManager)
        TranslateForm(QStringLiteral("formProgress"), this);
}

void TfProgress::btnCancelClick()
{
    FCancelled = true;
    if (FCancelFlag)
        *FCancelFlag = true;
}

void TfProgress::closeEvent(QCloseEvent* e)
{
    FCancelled = true;
    if (FCanClose)
        QDialog::closeEvent(e);
    else
        e->ignore();
}

// Esc is the Cancel button: the window stays until its owner closes it.
void TfProgress::reject()
{
    // QDialog's closeEvent itself calls reject() on a visible dialog, so without this branch
    // CloseProgress would press Cancel and leave the window open.
    if (FCanClose)
        QDialog::reject();
    else
        btnCancel->click();
}

void TfProgress::CloseProgress()
{
    Animate->SetActive(false);
    // Also set after a job that ran to its end, so whoever wants to know if the user cancelled
    // must read it before CloseProgress.
    FCancelled = true;
    FCanClose = true;
    close();
}
