/*
 * Tests two kinds of window: the message box with its button sets, and the on-screen notice that
 * fades away by itself. Most box tests call Prepare, show the box without a modal loop, press a
 * button or key and read result(). The table kButtonSets holds the expected buttons and answers
 * for each set of flags, and one loop checks all of it. The notice tests run the event loop
 * through WaitFor, because the fade advances only while events are processed.
 */
#include "DlgTestSupport.h"
#include "TestSupport.h"

#include "shell/KRLabel.h"
#include "shell/formMessage.h"
#include "shell/formMsgBox.h"

#include <QPushButton>
#include <QTest>

namespace {

struct ShownButton {
    const char* caption; // "" when hidden
    int result;
};
struct ButtonSetCase {
    UINT flags;
    ShownButton btn[3]; // left (btn3), middle (btn2), right (btn1)
    int enter;          // answer of Enter, 0: the box stays
    int esc;            // answer of Esc, 0: the box stays
};

// A hidden button: Shown gives a null string for it, and Qt compares that as equal to "".
const ShownButton kNo{"", 0};
// Two-button sets leave the left place empty, so btn1 is always the rightmost button. Stop, Retry,
// Ignore has neither a default nor a cancel answer, hence its two zeros. In the Yes and No set Esc
// means No, although closing by the title bar answers IDCANCEL.
const ButtonSetCase kButtonSets[] = {
    {MB_OK, {kNo, kNo, {"&Ok", IDOK}}, IDOK, IDOK},
    {MB_OKCANCEL | MB_ICONINFORMATION, {kNo, {"&Ok", IDOK}, {"&Cancel", IDCANCEL}}, IDOK, IDCANCEL},
    {MB_ABORTRETRYIGNORE, {{"&Stop", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}}, 0, 0},
    {MB_YESNOCANCEL | MB_ICONWARNING, {{"&Yes", IDYES}, {"&No", IDNO}, {"&Cancel", IDCANCEL}}, IDYES, IDCANCEL},
    {MB_YESNO | MB_ICONQUESTION, {kNo, {"&Yes", IDYES}, {"&No", IDNO}}, IDYES, IDNO},
    {MB_RETRYCANCEL, {kNo, {"&Retry", IDRETRY}, {"&Cancel", IDCANCEL}}, IDRETRY, IDCANCEL},
    {MB_CANCELTRYCONTINUE, {{"&Cancel", IDCANCEL}, {"&Retry", IDRETRY}, {"Conti&nue", IDCONTINUE}}, IDRETRY, IDCANCEL},
};

// Uses isHidden, which looks at the button's own state, so the answer does not depend on the
// parent being on screen.
QString Shown(QPushButton* b) { return b->isHidden() ? QString() : b->text(); }

// The answer after a key, or 0 while the box is still open.
int AnswerAfterKey(UINT flags, Qt::Key key)
{
    TfMsgBox box;
    box.Prepare("Title", "Summary", flags, "Text");
    box.show();
    // The key goes to the box itself and not to a button, so the box's own handling of Enter and
    // Esc is what gets tested.
    QTest::keyClick(&box, key);
    return box.isVisible() ? 0 : box.result();
}

} // namespace

TEST(MsgBox, EachButtonSetHasItsButtonsAndAnswers)
{
    const char* names[3] = {"btn3", "btn2", "btn1"};
    for (const ButtonSetCase& c : kButtonSets) {
        SCOPED_TRACE(c.flags);
        for (int i = 0; i < 3; ++i) {
            // Each button needs a new box, because a click closes the box it belongs to.
            TfMsgBox box;
            box.Prepare("Title", "Summary", c.flags, "Text");
            box.show();
            auto* b = box.findChild<QPushButton*>(names[i]);
            EXPECT_EQ(Shown(b), c.btn[i].caption) << names[i];
            if (b->isHidden())
                continue;
            b->click();
            EXPECT_FALSE(box.isVisible());
            EXPECT_EQ(box.result(), c.btn[i].result) << names[i];
        }
        EXPECT_EQ(AnswerAfterKey(c.flags, Qt::Key_Return), c.enter);
        EXPECT_EQ(AnswerAfterKey(c.flags, Qt::Key_Escape), c.esc);
    }
}

TEST(MsgBox, TitleBarCloseAnswersCancelForEverySet)
{
    // Counts through the plain set numbers without icon bits. MB_OK is 0, and there Esc answers
    // IDOK while the title bar still answers IDCANCEL.
    for (UINT flags = 0; flags <= 7; ++flags) {
        TfMsgBox box;
        box.Prepare("Title", "", flags, "Text");
        box.show();
        box.close();
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.result(), IDCANCEL) << flags;
    }
}

TEST(MsgBox, ShowMsgBoxRunsModallyAndAnswersTheButton)
{
    // The callback must be registered before ShowMsgBox, which does not return until the box has
    // been answered.
    WhenModal<TfMsgBox>([](TfMsgBox* box) {
        EXPECT_EQ(box->lTitle->text(), "Korvandel"); // an empty title becomes the program's
        EXPECT_EQ(box->lText->text(), "Delete <b>it</b>?");
        // In a Yes and No box btn1 is the No button, so the call below returns IDNO.
        box->btn1->click();
    });
    EXPECT_EQ(ShowMsgBox("", "", "Delete <b>it</b>?", MB_YESNO | MB_ICONQUESTION), IDNO);
}

TEST(MsgBox, LayoutFollowsTitleSummaryAndText)
{
    TfMsgBox full;
    full.Prepare("Title", "Summary", MB_OK, "Text");
    const int lineH = full.lText->height();
    EXPECT_EQ(full.height(), 119 + lineH);
    EXPECT_EQ(full.lText->y(), 60);

    TfMsgBox noSummary;
    noSummary.Prepare("Title", "", MB_OK, "Text");
    // Without a summary the box is 20 lower, 99 plus the line height instead of 119, while the
    // text moves up by 19, from 60 to 41.
    EXPECT_EQ(noSummary.height(), full.height() - 20);
    EXPECT_TRUE(noSummary.lSummary->isHidden());
    EXPECT_EQ(noSummary.lText->y(), 41);

    TfMsgBox noTitle;
    noTitle.Prepare("", "Summary", MB_OK, "Text");
    // Without a title the whole 24 of the title bar goes, and the summary moves up by the same
    // amount, from 41 to 17.
    EXPECT_EQ(noTitle.height(), full.height() - 24);
    EXPECT_TRUE(noTitle.pTitle->isHidden());
    EXPECT_EQ(noTitle.lSummary->y(), 41 - 24);

    // A long line widens the box to the text plus its left margin and 20; buttons stay right.
    const QString line(50, QChar(0x77));
    TfMsgBox wide;
    wide.Prepare("Title", "Summary", MB_YESNOCANCEL, line);
    const int textW = wide.lText->TextRect().size().width();
    // Makes sure the screen does not limit the width, since the exact sum below holds only for a
    // box that is free to grow.
    ASSERT_LT(64 + textW + 20, wide.screen()->availableGeometry().width() - 50);
    EXPECT_EQ(wide.width(), 64 + textW + 20);
    // QRect::right() is the last column inside the button, so 15 free columns remain between it
    // and the edge of the box.
    EXPECT_EQ(wide.btn1->geometry().right(), wide.width() - 16);
    EXPECT_EQ(wide.btn1->y(), wide.height() - 33);

    // A short text never pushes buttons off the box.
    TfMsgBox narrow;
    narrow.Prepare("", "", MB_YESNOCANCEL, "?");
    EXPECT_GE(narrow.btn3->x(), 0);
}

TEST(MsgBox, TextWiderThanTheScreenIsElidedNotCut)
{
    TfMsgBox box;
    const QString line = QString(2000, QChar(0x00E9)) + "END"; // é, far wider than any screen
    box.Prepare("Title", "", MB_OK, line);
    EXPECT_LE(box.width(), box.screen()->availableGeometry().width());
    const QString shown = box.lText->DisplayedLines().value(0);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.right(5).toStdString();
    // END marks the tail of the line. Its absence, together with the ellipsis, shows that the
    // label shortened the text itself instead of letting the window edge cut it.
    EXPECT_FALSE(shown.contains("END"));
}

// --- The on-screen notice -------------------------------------------------------------------

TEST(MessageForm, ShowsCentredAtLeast100SquareThenFadesAndHides)
{
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    owner.show();
    TfMessage msg;
    msg.ShowMessage(&owner, "Hi", 50);
    EXPECT_TRUE(msg.isVisible());
    EXPECT_GE(msg.width(), 100);
    EXPECT_GE(msg.height(), 100);
    EXPECT_EQ(msg.geometry().center().x(), owner.frameGeometry().center().x());
    EXPECT_EQ(msg.CurrentAlpha(), 255);
    EXPECT_TRUE(msg.windowFlags() & Qt::WindowTransparentForInput); // clicks reach the window below
    EXPECT_TRUE(WaitFor([&] { return !msg.isVisible(); }));
    EXPECT_EQ(msg.FFadeStep, 5);
    // The notice hides while still faintly visible: five steps take the alpha from 255 down to 55,
    // which is 40 a step on average.
    EXPECT_EQ(msg.CurrentAlpha(), 55);
}

TEST(MessageForm, NewNoticeDuringTheFadeStartsOverOpaque)
{
    QWidget owner;
    owner.setGeometry(0, 0, 800, 600);
    TfMessage msg;
    msg.ShowMessage(&owner, "Hi", 20);
    // Waits until the fade is well under way, so that the second ShowMessage really interrupts it.
    ASSERT_TRUE(WaitFor([&] { return msg.FFadeStep >= 2; }));
    const int before = msg.width();
    // The long display time keeps a new fade from starting before the checks below have run.
    msg.ShowMessage(&owner, "A much longer notice than before", 5000);
    EXPECT_FALSE(msg.FFading);
    EXPECT_EQ(msg.CurrentAlpha(), 255);
    EXPECT_GT(msg.width(), before);
    EXPECT_TRUE(msg.isVisible());
}

TEST(MessageForm, PictureHasTheDarkBoxAndTransparentCorners)
{
    TfMessage msg;
    msg.ShowMessage(nullptr, "Hi", 5000);
    const QImage& img = msg.FBuffer;
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(img.pixel(img.width() / 2, 8)), 0xBB);
}
