/*
 * Shows a message box driven by Windows-style MB_ flags and returns an ID code. ShowMsgBox first
 * offers the question to a hook and builds a TfMsgBox only if the hook does not answer. Execute
 * then has Prepare pick the icon, set up the buttons from a table and fit the form around its
 * texts, and runs the dialog. A click closes it with the result stored on the button as a
 * property. Positions start from the designed client size, so the size constants and the button
 * places must be changed together.
 */
#include "shell/formMsgBox.h"

#include "shell/Common.h"
#include "shell/LangManager.h"
#include "shell/KRLabel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

// Designed client size and places; the buttons keep their distance to the right and bottom.
constexpr int kFormW = 413, kFormH = 119, kTitleH = 24, kSummaryH = 20, kButtonY = 86;
// Listed from left to right, which is the reverse of the button numbers; the arrays and loops
// below keep this order.
constexpr int kButtonX[3] = {158, 239, 320}; // btn3, btn2, btn1
constexpr int kButtonW = 78, kButtonH = 25;
constexpr int kLeftMargin = 8;

// key looks up the translated caption, caption is the fallback, and result is what a click
// returns. A null key marks a place without a button.
struct TButtonDef {
    const char* key;
    const char* caption;
    int result;
};
constexpr TButtonDef kNone{nullptr, nullptr, 0};
constexpr TButtonDef kOk{"OK", "&Ok", IDOK}, kCancel{"CANCEL", "&Cancel", IDCANCEL},
    kAbort{"ABORT", "&Stop", IDABORT}, kRetry{"RETRY", "&Retry", IDRETRY}, kIgnore{"IGNORE", "&Ignore", IDIGNORE},
    kYes{"YES", "&Yes", IDYES}, kNo{"NO", "&No", IDNO}, kContinue{"CONTINUE", "Conti&nue", IDCONTINUE};

// Per button set: left, middle, right, and the indexes (0 left .. 2 right, -1 none) of the
// default and the cancel button.
struct TButtonSet {
    TButtonDef btn[3];
    int def;
    int cancel;
};
// Indexed by the type bits of the flags, so the rows must stay in the order of the MB_ values.
// MB_YESNO, value 4, hides the left button, makes Yes the default and lets Esc press No.
constexpr TButtonSet kSets[7] = {
    {{kNone, kNone, kOk}, 2, 2},              // MB_OK
    {{kNone, kOk, kCancel}, 1, 2},            // MB_OKCANCEL
    {{kAbort, kRetry, kIgnore}, -1, -1},      // MB_ABORTRETRYIGNORE
    {{kYes, kNo, kCancel}, 0, 2},             // MB_YESNOCANCEL
    {{kNone, kYes, kNo}, 1, 2},               // MB_YESNO
    {{kNone, kRetry, kCancel}, 1, 2},         // MB_RETRYCANCEL
    {{kCancel, kRetry, kContinue}, 1, 0},     // MB_CANCELTRYCONTINUE
};

const char* const kResultProperty = "ModalResult";

} // namespace

TfMsgBox::TfMsgBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fMsgBox"));
    setWindowTitle(QStringLiteral("Korvandel"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    pTitle = new QWidget(this);
    pTitle->setObjectName(QStringLiteral("pTitle"));
    pTitle->setAutoFillBackground(true);
    QPalette pal = pTitle->palette();
    pal.setColor(QPalette::Window, QColor(233, 233, 233));
    pTitle->setPalette(pal);

    QFont bold = font();
    bold.setBold(true);
    lTitle = NewDialogLabel(pTitle);
    lTitle->setObjectName(QStringLiteral("lTitle"));
    lTitle->setFont(bold);
    lTitle->SetFontColor(RGB(70, 70, 70));
    lTitle->move(10, 4);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(kLeftMargin, 40, 32, 32);

    lSummary = NewDialogLabel(this);
    lSummary->setObjectName(QStringLiteral("lSummary"));
    lSummary->setFont(bold);
    lSummary->SetFontColor(RGB(28, 98, 174));
    lSummary->move(64, 41);

    lText = NewDialogLabel(this);
    lText->setObjectName(QStringLiteral("lText"));
    lText->SetLineSpace(4);
    lText->move(64, 60);

    // Pointers to the members, so that one loop can create the buttons from left to right and
    // store each in its own field.
    QPushButton** buttons[3] = {&btn3, &btn2, &btn1};
    const char* names[3] = {"btn3", "btn2", "btn1"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(QLatin1StringView(names[i]));
        b->setAutoDefault(false);
        b->setGeometry(kButtonX[i], kButtonY, kButtonW, kButtonH);
        // The result is read at the click, because SetButtons assigns it after this connection is
        // made. A button without one yields 0 and does nothing.
        connect(b, &QPushButton::clicked, this, [this, b] {
            if (const int r = b->property(kResultProperty).toInt())
                done(r);
        });
        *buttons[i] = b;
    }
    resize(kFormW, kFormH);
}

void TfMsgBox::SetButtons(UINT type)
{
    QPushButton* buttons[3] = {btn3, btn2, btn1};
    FDefaultButton = FCancelButton = nullptr;
    if (type >= 7)
        return; // no caller passes these: the designed buttons stay, without caption or result
    const TButtonSet& set = kSets[type];
    for (int i = 0; i < 3; ++i) {
        const TButtonDef& d = set.btn[i];
        if (!d.key) {
            buttons[i]->hide();
            continue;
        }
        buttons[i]->setText(LangText(QLatin1StringView(d.key), QLatin1StringView(d.caption)));
        buttons[i]->setProperty(kResultProperty, d.result);
        // Shown explicitly although the form is not visible yet, so that isHidden() in Prepare
        // tells used places from unused ones.
        buttons[i]->show();
    }
    if (set.def >= 0)
        FDefaultButton = buttons[set.def];
    if (set.cancel >= 0)
        FCancelButton = buttons[set.cancel];
    // With no default in the set the comparison is false for all three, so none is marked.
    for (QPushButton* b : buttons)
        b->setDefault(b == FDefaultButton);
}

// Run this once per box: widgets are moved relative to their present place and hidden parts are
// not shown again, so a second run without a title would shift everything up by another 24.
void TfMsgBox::Prepare(const QString& title, const QString& summary, UINT flags, const QString& text)
{
    static const QStyle::StandardPixmap icons[] = {QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxQuestion,
                                                   QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxInformation};
    // The icon kind sits in the second hex digit: 0x30 gives 3 and picks icons[2], the warning
    // sign. Other values leave the picture empty.
    const UINT icon = (flags & MB_ICONMASK) >> 4;
    if (icon >= 1 && icon <= 4)
        Image1->setPixmap(style()->standardIcon(icons[icon - 1]).pixmap(32, 32));
    else
        Image1->clear();

    SetButtons(flags & MB_TYPEMASK);

    // Starts from the designed height, drops the rows not used and adds the text. Without title
    // and summary, a text 30 high gives 119 - 24 - 20 + 30 = 105.
    int width = 0, height = kFormH;
    if (!title.isEmpty()) {
        lTitle->setText(title);
        width = lTitle->width();
    } else {
        pTitle->hide();
        height -= kTitleH;
        for (QWidget* w : std::initializer_list<QWidget*>{Image1, lSummary, lText})
            w->move(w->x(), w->y() - kTitleH);
    }
    if (!summary.isEmpty()) {
        lSummary->setText(summary);
        width = qMax(width, lSummary->width());
    } else {
        lSummary->hide();
        // Takes over the summary's place, which the title step above may already have moved up, so
        // that step has to come first.
        lText->move(lText->x(), lSummary->y());
        height -= kSummaryH;
    }
    lText->setText(text);
    width = qMax(width, lText->width());
    height += lText->height();
    int formW = lText->x() + width + 20;

    // Keep every visible button on the form, however short the texts are.
    for (int i = 0; i < 3; ++i) {
        QPushButton* b = (i == 0 ? btn3 : i == 1 ? btn2 : btn1);
        // isVisible() would be false for all of them here, since the form itself is not shown yet.
        if (!b->isHidden()) {
            formW = qMax(formW, kFormW - kButtonX[i] + kLeftMargin);
            break;
        }
    }
    // A text wider than the screen is shortened line by line rather than running off it.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // On a screen 1920 wide the form stops at 1870, and lText, at x = 64, is cut to at most
        // 1786.
        const int maxW = screen->availableGeometry().width() - 50;
        if (formW > maxW) {
            formW = qMax(maxW, kFormW);
            for (TKRLabel* l : {lTitle, lSummary, lText}) {
                const QSize s = l->size();
                l->SetAutoSize(false);
                l->resize(qMin(s.width(), formW - l->x() - 20), s.height());
            }
        }
    }
    pTitle->setGeometry(0, 0, formW, kTitleH);
    // Keeps the designed 33 pixels from button top to form bottom: a height of 105 puts the
    // buttons at 72.
    const int btnTop = height - (kFormH - kButtonY);
    btn3->move(formW - (kFormW - kButtonX[0]), btnTop);
    btn2->move(formW - (kFormW - kButtonX[1]), btnTop);
    btn1->move(formW - (kFormW - kButtonX[2]), btnTop);
    setFixedSize(formW, height);
}

void TfMsgBox::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (FDefaultButton)
        FDefaultButton->setFocus();
    // Centred here because the size is final only after Prepare. Without a parent the position is
    // left as it is.
    if (QWidget* owner = parentWidget()) {
        const QRect r = owner->window()->frameGeometry();
        move(r.left() + (r.width() - width()) / 2, r.top() + (r.height() - height()) / 2);
    }
}

void TfMsgBox::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Esc presses the set's cancel button; a set without one ignores it.
        if (FCancelButton)
            FCancelButton->click();
        // The key is not passed on, as QDialog would reject the dialog on Esc even for a set
        // without a cancel button.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

int TfMsgBox::Execute(const QString& title, const QString& summary, UINT flags, const QString& text)
{
    Prepare(title, summary, flags, text);
    const int r = exec();
    // QDialog's own rejection code is 0, which is no button's result, so it is reported as a
    // cancel.
    return r > 0 ? r : IDCANCEL; // hidden without an answer
}

int ShowMsgBox(const QString& title, const QString& summary, const QString& text, UINT flags)
{
    int answer = IDCANCEL;
    // The hook gets summary and text as one string, joined by a line break. When it returns true,
    // its answer stands and no box is made.
    if (AnswerMessageBoxByHook(title.isEmpty() ? QStringLiteral("Korvandel") : title,
                               summary.isEmpty() ? text : summary + u'\n' + text, flags, &answer))
        return answer;
    // The main form is the parent and may be destroyed while the dialog runs its event loop; the
    // QPointer then turns null and the box is not freed a second time.
    QPointer<TfMsgBox> box = new TfMsgBox(ApplicationMainForm());
    int result = IDCANCEL;
    try {
        // An empty title is replaced before the call, so Prepare's branch without a title bar is
        // not taken from here.
        result = box->Execute(title.isEmpty() ? QStringLiteral("Korvandel") : title, summary, flags, text);
    } catch (...) {
        // The box is released before the exception goes on to the caller.
        if (box)
            box->deleteLater();
        throw;
    }
    if (box)
        box->deleteLater();
    return result;
}
