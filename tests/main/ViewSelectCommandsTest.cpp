/*
 * Triggers the main window's view, sort, selection and find items, and two keypad keys, and reads
 * the outcome from the active pane's list and from GlobalSetting. FActiveView is set directly, so
 * the target pane does not depend on the window having the focus. The steps of a test build on
 * each other: a sort direction, a set of marks or a focused item left by one step decides what the
 * next one expects.
 */
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formMain.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "TestSupport.h"
#include "WindowWait.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

QStringList marked(const TKRCustomFileListView* l) { return MarkedNames(l); }

} // namespace

// Each style, column and sort item changes the active pane alone and its settings at once; the
// vertical bar's drop-downs tick what the View menu ticks; the next start reads them back.
TEST(ViewCommands, EachViewItemChangesAndKeepsThePanesSetting)
{
    TWindowTestEnv env;
    env.t.createFile("left/a.txt", 3);
    env.t.createFile("left/b.doc", 30);
    {
        // The enclosing block destroys this window before the second one is built, so the two
        // never exist together.
        TfMain w(env.args(), KORV_DATA_DIR);
        w.show();
        waitListed(w);
        for (int pane = 0; pane < 2; ++pane) {
            SCOPED_TRACE(pane);
            TKorvandelView* v = w.GetView(pane);
            TKorvandelView* other = w.GetView(1 - pane);
            w.FActiveView = v;
            const size_t i = size_t(pane);
            const char* const styles[4] = {"miListStyleNames", "miListStyleDetails", "miListStyleThumbs", "miListStyleAuto"};
            // The numbers stand in the order of the item names above. Auto comes last, so the pane
            // leaves the loop in another style than the Details set further down.
            const int styleTags[4] = {1, 2, 3, 0};
            for (int k = 0; k < 4; ++k) {
                w.MenuItem(styles[k])->trigger();
                EXPECT_EQ(int(v->FListView->ListStyle()), styleTags[k]) << styles[k];
                EXPECT_EQ(GlobalSetting->ViewStyle[i], styleTags[k]) << styles[k];
            }
            // Zero is the count kept for automatic columns and has an item name of its own; the
            // others are built from the number, 3 giving miCol3.
            for (int k : {3, 6, 1, 0}) {
                const QString item = k == 0 ? QStringLiteral("miColAuto") : QStringLiteral("miCol%1").arg(k);
                w.MenuItem(item)->trigger();
                EXPECT_EQ(v->FListView->CustomColCount(), k) << item.toStdString();
                EXPECT_EQ(GlobalSetting->ListColumn[i], k) << item.toStdString();
            }
            // The rows run in order, and each direction follows from the rows above it. Choosing
            // the current key again flips the direction, while a new key keeps it: size goes from
            // ascending to descending, type, time and attributes stay descending, miSortDescend
            // turns attributes back to ascending, and the last three keys stay ascending.
            struct {
                const char* item;
                int sort;
                bool descend;
            } sorts[] = {
                {"miSortBySize", qfstSize, false}, {"miSortBySize", qfstSize, true}, // again: the direction flips
                {"miSortByExt", qfstType, true},   {"miSortByTime", qfstTime, true},
                {"miSortByAttr", qfstAttr, true},  {"miSortDescend", qfstAttr, false},
                {"miSortByName", qfstName, false}, {"miSortByNone", qfstNone, false},
                {"miSortByColor", qfstColor, false},
            };
            for (const auto& s : sorts) {
                w.MenuItem(s.item)->trigger();
                EXPECT_EQ(int(v->FListView->GetSortType()), s.sort) << s.item;
                EXPECT_EQ(v->FListView->GetSortDescend(), s.descend) << s.item;
                EXPECT_EQ(GlobalSetting->Sort[i], s.sort) << s.item;
                EXPECT_EQ(GlobalSetting->SortDesc[i], s.descend) << s.item;
            }
            // Colour is already the key after the last row, so choosing it again flips it. This
            // direction, the Details style and the two columns are what the second window must
            // show in both panes.
            w.MenuItem("miSortByColor")->trigger(); // descending by colour
            w.MenuItem("miListStyleDetails")->trigger();
            w.MenuItem("miCol2")->trigger();
            // Checked in the first round only: by the second round the other pane is pane 0, which
            // the first round has already set to Details.
            if (pane == 0) { // the other pane untouched
                EXPECT_EQ(other->FListView->ListStyle(), qlsAuto);
            }
            // Emitted by hand, so that whatever is connected to the signal sets the ticks without
            // a popup being opened.
            emit w.pmSort->aboutToShow();
            EXPECT_TRUE(w.MenuItem("miSortByColor")->isChecked());
            EXPECT_TRUE(w.MenuItem("miSortDescend")->isChecked());
            EXPECT_FALSE(w.MenuItem("miSortByName")->isChecked());
            emit w.pmColCount->aboutToShow();
            EXPECT_TRUE(w.MenuItem("miCol2")->isChecked());
            EXPECT_FALSE(w.MenuItem("miColAuto")->isChecked());
            for (QAction* a : w.pmSort->actions())
                if (!a->isSeparator()) {
                    EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
                }
        }
        w.close();
    }
    TfMain again(env.args(), KORV_DATA_DIR);
    again.show();
    waitListed(again);
    for (int pane = 0; pane < 2; ++pane) {
        EXPECT_EQ(again.GetView(pane)->FListView->GetSortType(), qfstColor) << pane;
        EXPECT_TRUE(again.GetView(pane)->FListView->GetSortDescend()) << pane;
        EXPECT_EQ(again.GetView(pane)->FListView->ListStyle(), qlsDetails) << pane;
        EXPECT_EQ(again.GetView(pane)->FListView->CustomColCount(), 2) << pane;
    }
    again.close();
}

// The selection and find items and their keys reach the active pane's list.
TEST(SelectCommands, ItemsAndKeysWorkOnTheActivePane)
{
    TWindowTestEnv env;
    // Two files of each type, so that a command working by type or pattern has both something to
    // take and something to leave.
    for (const char* f : {"left/a.txt", "left/b.txt", "left/c.doc", "left/report.doc"})
        env.t.createFile(f, 1);
    env.t.createDir("left/sub");
    TfMain w(env.args(), KORV_DATA_DIR);
    w.show();
    waitListed(w);
    TKorvandelView* v = w.GetView(0);
    w.FActiveView = v;
    TKRCustomFileListView* l = v->FListView;
    QStringList answers;
    w.AskText = [&answers](const QString&, const QString&, QString& text) {
        // An empty queue stands for Cancel. Each prompt takes one answer, so a test step has to
        // queue its text just before the command that asks for it.
        if (answers.isEmpty())
            return false;
        text = answers.takeFirst();
        return true;
    };
    // Upper case on purpose: the pattern must match the lower-case names.
    answers << "*.TXT";
    w.MenuItem("miAdvSelect")->trigger();
    EXPECT_EQ(marked(l), (QStringList{"a.txt", "b.txt"}));
    answers << "a*";
    w.MenuItem("miAdvDeselect")->trigger();
    EXPECT_EQ(marked(l), (QStringList{"b.txt"}));
    w.MenuItem("miAdvSelect")->trigger(); // cancelled: nothing changes
    EXPECT_EQ(marked(l), (QStringList{"b.txt"}));

    l->setFocus();
    // Only b.txt is marked here, so the other three files become marked and b.txt loses its mark.
    SendKey(l, Qt::Key_Asterisk, Qt::KeypadModifier, "*"); // Invert Selection; folders stay
    EXPECT_EQ(marked(l), (QStringList{"a.txt", "c.doc", "report.doc"}));
    // The key works on the type of the focused item. c.doc is marked, so it and report.doc both
    // lose their marks and a.txt alone keeps its own.
    l->SetItemIndex(l->FileList()->IndexOfName(u"c.doc"));
    SendKey(l, Qt::Key_Slash, Qt::KeypadModifier, "/"); // Select All Same File Type: the group unmarked
    EXPECT_EQ(marked(l), (QStringList{"a.txt"}));

    // Restore Last Selection brings back what a command took.
    l->CopySelection(w.FLastSelection.get());
    // Cleared only after the copy was taken, so the restore has a.txt to bring back.
    l->ClearSelection();
    // The enabled state is read only after this refresh, which is called directly here instead of
    // waiting for the window to do it.
    w.UpdateCommandStates();
    EXPECT_TRUE(w.MenuItem("miRestoreLastSel")->isEnabled());
    w.MenuItem("miRestoreLastSel")->trigger();
    EXPECT_EQ(marked(l), (QStringList{"a.txt"}));

    // Find, then Find Next with the text of the last Find.
    l->SetItemIndex(0);
    // Matches inside the name and without regard to case: from the top of the list, c.doc is the
    // first name holding it.
    answers << "DOC";
    w.MenuItem("miFind")->trigger();
    EXPECT_EQ(l->ItemFocused()->GetFileName(), QStringLiteral("c.doc"));
    EXPECT_EQ(w.FLastFindText, QStringLiteral("DOC"));
    w.UpdateCommandStates();
    // A disabled action ignores trigger(), so going on would only make the checks below fail for a
    // misleading reason.
    ASSERT_TRUE(w.MenuItem("miFindNext")->isEnabled());
    w.MenuItem("miFindNext")->trigger();
    EXPECT_EQ(l->ItemFocused()->GetFileName(), QStringLiteral("report.doc"));
    w.MenuItem("miFindNext")->trigger(); // round to the top again
    EXPECT_EQ(l->ItemFocused()->GetFileName(), QStringLiteral("c.doc"));
    answers << "zzz";
    w.MenuItem("miFind")->trigger(); // no match: nothing moves, the last text stays
    EXPECT_EQ(l->ItemFocused()->GetFileName(), QStringLiteral("c.doc"));
    EXPECT_EQ(w.FLastFindText, QStringLiteral("DOC"));

    // The menu's Select All cycle, and the bar's toggle.
    l->ClearSelection();
    // Starting from no marks, the first call marks the files, the second adds the folder and the
    // third clears everything. Both lists are sorted before they are compared, as only the set of
    // names matters here.
    for (const QStringList& want : {QStringList{"a.txt", "b.txt", "c.doc", "report.doc"},
                                    QStringList{"sub", "a.txt", "b.txt", "c.doc", "report.doc"}, QStringList{}}) {
        w.MenuItem("miSelectAll")->trigger();
        QStringList got = marked(l);
        got.sort();
        QStringList sorted = want;
        sorted.sort();
        EXPECT_EQ(got, sorted);
    }
    w.close();
}
