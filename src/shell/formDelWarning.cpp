/*
 * Asks for confirmation with an icon, a message and two or three buttons, each closing the dialog
 * with its own result. The constructor builds and translates the controls; placing them waits for
 * showEvent, so the layout follows the message and the buttons in force at that moment.
 * fDelWarning points to the dialog constructed last until that one is destroyed.
 */
#include "shell/formDelWarning.h"

#include "shell/LangManager.h"
#include "shell/KRLabel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

TfDelWarning* fDelWarning = nullptr;

namespace {
constexpr int kButtonW = 78, kButtonH = 25, kGap = 6, kMargin = 12;
}

TfDelWarning::TfDelWarning(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fDelWarning"));
    // The object goes away after closing, so take the result from exec or the finished signal, not
    // from the dialog later.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Korvandel"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(16, 16, 32, 32);
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));

    lMsg = NewDialogLabel(this);
    lMsg->setObjectName(QStringLiteral("lMsg"));
    lMsg->move(64, 18);
    lMsg->SetLineSpace(2);

    auto button = [this](const char* name, const QString& caption, int result) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1StringView(name));
        // Without auto-default the default mark does not follow the focus, so keyPressEvent
        // handles Enter for the focused button.
        b->setAutoDefault(false);
        b->resize(kButtonW, kButtonH);
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        return b;
    };
    btnDelete = button("btnDelete", QStringLiteral("&Delete"), mrDelWarningDelete);
    btnYes = button("btnYes", QStringLiteral("&Yes"), 1);
    btnNo = button("btnNo", QStringLiteral("&No"), 2);
    btnDelete->hide();

    // Runs after the object names are set, since texts are matched by name.
    TranslateForm(QStringLiteral("formDelWarning"), this);
    fDelWarning = this;
    connect(this, &QObject::destroyed, [this] {
        // A newer dialog may have taken the pointer over, and then it must stay.
        if (fDelWarning == this)
            fDelWarning = nullptr;
    });
}

void TfDelWarning::LayOut()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int screenW = screen ? screen->availableGeometry().width() : 1024;
    // A message 400 wide at x 64 gives 484 on a wide screen. The minimum of 350 wins even over the
    // screen limit.
    const int w = qMax(350, qMin(lMsg->CaptionWidth() + lMsg->x() + 20, screenW - 50));
    // A message wider than the screen is shortened by the label rather than cut by the frame.
    lMsg->SetAutoSize(false);
    lMsg->resize(qMin(lMsg->TextRect().size().width(), w - lMsg->x() - kMargin), lMsg->TextRect().size().height());
    const int top = qMax(Image1->geometry().bottom(), lMsg->geometry().bottom()) + 16;
    // Buttons are placed from the right, so a hidden one leaves no gap: with w 350, btnNo is at
    // 260, btnYes at 176 and btnDelete at 92.
    int x = w - kMargin - kButtonW;
    for (QPushButton* b : {btnNo, btnYes, btnDelete}) {
        if (b->isHidden())
            continue;
        b->move(x, top);
        x -= kButtonW + kGap;
    }
    setFixedSize(w, top + kButtonH + kMargin);
}

void TfDelWarning::showEvent(QShowEvent* e)
{
    // Comes first because QDialog::showEvent positions the dialog by its size.
    LayOut();
    QDialog::showEvent(e);
    // 2 picks No and 0 picks Delete if it is shown; any other case, also 0 with Delete hidden,
    // falls to Yes.
    QPushButton* focus = FDefaultButton == 2 ? btnNo : (FDefaultButton == 0 && !btnDelete->isHidden()) ? btnDelete : btnYes;
    for (QPushButton* b : {btnDelete, btnYes, btnNo})
        b->setDefault(b == focus);
    focus->setFocus();
}

void TfDelWarning::keyPressEvent(QKeyEvent* e)
{
    // Enter presses the button that has the focus, as the default one follows it.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
        if (auto* b = qobject_cast<QPushButton*>(focusWidget())) {
            b->click();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}
