/*
 * Checks how the path bar splits a path into levels, lays them out, and turns mouse input into
 * reported paths or folder menus. Levels and dividers alternate, divider i standing before level i
 * and one more after the last level; a click on a level reports its path, a press on a divider
 * opens a menu. Expected positions are built from the font's advances. An open menu holds up its
 * caller, so the tests queue the choice before they open it.
 */
#include "controls/KRPathLabel.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The event is delivered before the call returns, so the hot level can be read straight
// afterwards, and the real mouse pointer plays no part.
void SendMove(QWidget& w, QPoint pt)
{
    QMouseEvent e(QEvent::MouseMove, pt, w.mapToGlobal(pt), Qt::NoButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(&w, &e);
}

// Chooses the menu item `caption` of the label's open level menu once the event loop runs.
void ChooseSoon(TKRPathLabel& label, const QString& caption)
{
    // Must be called before the menu opens, as the opening call does not return until the menu is
    // closed. With the label as context, the timer is dropped if the label is destroyed first.
    QTimer::singleShot(20, &label, [&label, caption] {
        QMenu* m = label.LevelMenu();
        for (QAction* a : m->actions())
            if (a->text() == caption)
                a->trigger();
        // Closes the menu even if no caption matched, so a wrong caption fails the test instead of
        // hanging it.
        m->close();
    });
}

} // namespace

TEST(PathLabel, LevelsAndPathsByKind)
{
    // The kind decides what level 0 is: the root "/" for local and archive paths, the first name
    // for remote ones, which lose their leading slash, and server plus share for shares. The empty
    // level in "/a//b" is kept, so joining the levels gives back the same path.
    struct {
        const char* path;
        TKRPathKind kind;
        const char* levels;
        const char* whole;
        const char* first;
    } cases[] = {
        {"/home/u/", qpkLocal, "/|home|u", "/home/u", "/"},
        {"/", qpkLocal, "/", "/", "/"},
        {"/a//b", qpkLocal, "/|a||b", "/a//b", "/"},
        {"/srv/a.zip/docs", qpkArchive, "/|srv|a.zip|docs", "/srv/a.zip/docs", "/"},
        {"/site/pub/x", qpkRemote, "site|pub|x", "site/pub/x", "site"},
        {"/site", qpkRemote, "site", "site", "site"},
        {"\\\\server\\share\\a", qpkShare, "server\\share|a", "\\\\server\\share\\a", "\\\\server\\share"},
        {"", qpkLocal, "", "", ""},
    };
    for (const auto& c : cases) {
        TKRPathLabel label;
        label.SetPath(c.path, c.kind);
        EXPECT_EQ(label.Levels().join('|'), QString(c.levels)) << c.path;
        EXPECT_EQ(label.GetPath(), QString(c.whole)) << c.path;
        EXPECT_EQ(label.PathOfLevel(0), QString(c.first)) << c.path;
        EXPECT_EQ(label.GetFullLevel(), int(label.Levels().size()) - 1);
    }
    TKRPathLabel label;
    label.SetPath("/home/u/docs");
    EXPECT_EQ(label.PathOfLevel(1), "/home");
    // An index beyond the last level gives the whole path.
    EXPECT_EQ(label.PathOfLevel(9), "/home/u/docs");
}

TEST(PathLabel, GeometryOfDividersAndLevels)
{
    TKRPathLabel label;
    label.SetPath("/usr/lib");
    const QFontMetrics fm(label.font());
    const int w0 = fm.horizontalAdvance("/") + 4, w1 = fm.horizontalAdvance("usr") + 4;
    ASSERT_EQ(label.DisplayWidth(0), w0);
    EXPECT_EQ(label.width(), 16 + (w0 + 16) + (w1 + 16) + (fm.horizontalAdvance("lib") + 20));
    EXPECT_EQ(label.height(), fm.height() + 6);
    // With w0 = 10 and w1 = 20, divider 0 answers from 1 to 15, level 0 from 17 to 26, divider 1
    // from 27 to 42, level 1 from 43 to 62, and divider 2 from 63. Columns 0 and 16 belong to
    // neither.
    struct { int x, folder, divider; } cases[] = {
        {0, -1, -1}, {1, -1, 0}, {15, -1, 0}, {16, -1, -1}, {17, 0, -1}, {16 + w0, 0, -1},
        {17 + w0, -1, 1}, {32 + w0, -1, 1}, {33 + w0, 1, -1}, {32 + w0 + w1, 1, -1}, {33 + w0 + w1, -1, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(label.GetFolderIndexAt(c.x, 0), c.folder) << c.x;
        EXPECT_EQ(label.GetDividerIndexAt(c.x, 0), c.divider) << c.x;
    }
    label.SetHeaderText("Path:");
    label.SetShowHeaderText(true);
    // A visible header shifts everything after it by its text width + 4.
    const int hw = fm.horizontalAdvance("Path:") + 4;
    EXPECT_EQ(label.GetDividerIndexAt(hw + 1, 0), 0);
    EXPECT_EQ(label.GetFolderIndexAt(hw + 17, 0), 0);
}

TEST(PathLabel, NarrowBarSqueezesMiddleLevelsThenTheLast)
{
    TKRPathLabel label;
    label.SetAutoSize(false);
    label.show(); // resize events reach shown widgets only
    label.SetPath("/a/quite-long-middle/another-long-middle/the-last-level");
    const QFontMetrics fm(label.font());
    auto tw = [&](const char* s) { return fm.horizontalAdvance(QString(s)); };
    // F and L are the first and last levels with their 4 pixels of padding and a 16-pixel divider;
    // wa has the padding only.
    const int F = tw("/") + 20, L = tw("the-last-level") + 20, wa = tw("a") + 4;
    // Below 60, "a" needs less than an equal share of the room. With wa = 12 the three middles
    // have 132, or 44 each; "a" takes its 12, and the other two get 120 / 2 = 60.
    ASSERT_LT(wa, 60);
    // Room for the middles: "a" keeps its width, the two long ones share the remaining 120.
    label.resize(16 + F + L + 16 * 3 + wa + 120, 20);
    EXPECT_EQ(label.DisplayWidth(0), tw("/") + 4);
    EXPECT_EQ(label.DisplayWidth(1), wa);
    EXPECT_EQ(label.DisplayWidth(2), 60);
    EXPECT_EQ(label.DisplayWidth(3), 60);
    EXPECT_EQ(label.DisplayWidth(4), tw("the-last-level") + 4);

    // Too narrow for "A..." per middle level: the last level gives up room.
    const int W = 16 + F + L + 16 * 3 + 30;
    label.resize(W, 20);
    const int A = W - 16, m = 3;
    // Picks the first sample text that, three times over with padding, no longer fits the 30
    // pixels left for the middles. With "W" 11 wide, 3 * 15 = 45 is too much, so the middles are
    // given 45 and the last level shrinks by the missing 15.
    const char* target = (tw("W") + 4) * m > 30 ? "W" : (tw("...") + 4) * m > 30 ? "..." : "A...";
    EXPECT_EQ(label.DisplayWidth(4), A - F - (tw(target) + 20) * m - 16);
    EXPECT_EQ(label.DisplayWidth(0), tw("/") + 4) << "the first level is never squeezed";
    for (int w : {60, 10, 0}) {
        label.resize(w, 20);
        label.grab(); // widths may be negative: nothing is drawn for them, nothing crashes
    }
}

TEST(PathLabel, ClickOnALevelReportsItsPathOnlyWhenReleasedOnIt)
{
    TKRPathLabel label;
    label.SetPath("/home/u/docs");
    std::vector<QString> paths;
    label.OnPathClick = [&](QWidget*, const QString& p) { paths.push_back(p); };
    // The divider takes 16 pixels from its left edge; 2 more land inside the level that follows
    // it.
    const int x1 = label.DividerLeft(1) + 16 + 2; // inside level 1
    const int x2 = label.DividerLeft(2) + 16 + 2; // inside level 2
    ASSERT_EQ(label.GetFolderIndexAt(x1, 0), 1);
    ASSERT_EQ(label.GetFolderIndexAt(x2, 0), 2);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(x1, 5));
    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(x1, 5));
    EXPECT_EQ(label.PressedFolderIndex(), 1);
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(x2, 5));
    // Only the full click has reported. The press on level 1 released over level 2 adds no path,
    // yet still clears the pressed index.
    EXPECT_EQ(paths, std::vector<QString>{"/home"});
    EXPECT_EQ(label.PressedFolderIndex(), -1);

    SendMove(label, QPoint(x2, 5));
    EXPECT_EQ(label.HotFolderIndex(), 2);
    EXPECT_EQ(label.toolTip(), "/home/u");
    label.grab();
}

TEST(PathLabel, DropDownsAskForTheParentAndReportTheChoice)
{
    struct {
        const char* path;
        TKRPathKind kind;
        int divider;
        const char* asked;
        const char* reported;
    } cases[] = {
        {"/A/B/C", qpkLocal, 2, "/A", "/A/X"},
        {"/A/B/C", qpkLocal, 1, "/", "/X"}, // no doubled "/" after the root
        {"/A/B/C", qpkLocal, 4, "/A/B/C", "/A/B/C/X"},
        {"/A/B/C", qpkLocal, 0, "/", "X"},  // before the first level: the caption alone
        {"/site/pub", qpkRemote, 2, "site/pub", "site/pub/X"},
    };
    for (const auto& c : cases) {
        TKRPathLabel label;
        label.SetPath(c.path, c.kind);
        QString asked;
        // Starts at -2 because -1 already stands for no divider; a handler that never ran would be
        // noticed.
        int askedIndex = -2;
        label.OnGetDropDownList = [&](QWidget*, int i, const QString& p, std::vector<TKRPathMenuEntry>& list) {
            askedIndex = i;
            asked = p;
            list.push_back({"X", QIcon(), QString()});
            list.push_back({"Y", QIcon(), QString()});
        };
        QString reported;
        label.OnPathClick = [&](QWidget*, const QString& p) { reported = p; };
        ChooseSoon(label, "X");
        const int x = c.divider == 0 ? 5 : label.DividerLeft(c.divider) + 5;
        ASSERT_EQ(label.GetDividerIndexAt(x, 0), c.divider) << c.path;
        QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(x, 5));
        QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(x, 5));
        EXPECT_EQ(askedIndex, c.divider) << c.path;
        EXPECT_EQ(asked, QString(c.asked)) << c.path << " " << c.divider;
        EXPECT_EQ(reported, QString(c.reported)) << c.path << " " << c.divider;
        // The entries stay in the menu after it closes, while the drop index goes back to -1.
        EXPECT_EQ(label.LevelMenu()->actions().size(), 2);
        EXPECT_EQ(label.DropDividerIndex(), -1);
    }

    // An entry that carries its path passes it as it is, whatever its caption escapes.
    TKRPathLabel label;
    label.SetPath("/A/B");
    label.OnGetDropDownList = [](QWidget*, int, const QString&, std::vector<TKRPathMenuEntry>& list) {
        list.push_back({"R&&D", QIcon(), "/elsewhere/R&D"});
    };
    QString reported;
    label.OnPathClick = [&](QWidget*, const QString& p) { reported = p; };
    // Menu captions write "&" as "&&", and the action's text returns it in that form, so the
    // choice is looked up by the escaped caption.
    ChooseSoon(label, "R&&D");
    label.DropDownMenu(2);
    EXPECT_EQ(reported, "/elsewhere/R&D");

    TKRPathLabel empty;
    bool asked = false;
    empty.OnGetDropDownList = [&](QWidget*, int, const QString&, std::vector<TKRPathMenuEntry>&) { asked = true; };
    // With no path set there is no folder to list, so the call has to return without asking. No
    // choice is queued here that could close a menu.
    empty.DropDownMenu(0);
    EXPECT_FALSE(asked);
}
