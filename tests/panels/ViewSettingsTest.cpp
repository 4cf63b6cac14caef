#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "panels/Favorites.h"
#include "panels/View.h"
#include "settings/Setting.h"
#include "shell/Common.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

// Waits for the pane's background read to arrive.
bool waitForListing(TKorvandelView& v)
{
    QElapsedTimer t;
    t.start();
    while (v.IsReading() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !v.IsReading();
}

} // namespace

TEST(ViewSettings, FrameRingsMixThePanelColourOutwards)
{
    const TColor panel = 0x00000000, frame = 0x00C86400; // blue 200, green 100, red 0
    struct Case {
        int ring;
        bool focused;
        TColor expected;
    } cases[] = {
        {0, true, frame},       // the innermost ring of a focused pane is the pure frame colour
        {1, true, 0x00A05000},  // 80 %
        {2, true, 0x00783C00},  // 60 %
        {0, false, 0x00783C00}, // 60 %
        {1, false, 0x00643200}, // 50 %
        {2, false, 0x00321900}, // 25 %
        {5, false, 0x00321900}, // rings past the table keep its last entry
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameRingColor(panel, frame, c.ring, c.focused), c.expected) << c.ring << c.focused;
}

TEST(ViewSettings, TheSettingsReachTheListAndTheStartFolder)
{
    TestDir t;
    const QString last = t.createDir("last");
    const QString start = t.createDir("start");
    t.createFile("last/.hidden", 1);
    RegisterFolderFavorites();
    TKorvandelSetting s(t.path());
    s.ViewStyle[1] = qlsDetails;
    s.Sort[1] = qfstSize;
    s.SortDesc[1] = true;
    s.ListColumn[1] = 3;
    s.DateFormat = QStringLiteral("dd.MM.yy");
    s.TimeFormat = QStringLiteral("hh:mm ap");
    s.ShowHidden[1] = true;
    s.ShowColLine = false;
    s.ShowRowLine = true;
    s.CharCase = qccUpper;
    s.AttachExt = true;
    s.ThousandsSeparator = false;
    s.ListFont = {QStringLiteral("no such family"), 13, TKRFontSetting::fsItalic};
    s.LastPath[1] = last;
    s.StartPath[1] = t.filePath("gone");
    s.UseStartPath[1] = true; // missing: the last folder instead
    GlobalSetting = &s;
    {
        TKorvandelView v(nullptr);
        v.FIndex = 1;
        v.Initialize();
        const TKRFileListView* l = v.FListView;
        EXPECT_EQ(l->ListStyle(), qlsDetails);
        EXPECT_EQ(l->GetSortType(), qfstSize);
        EXPECT_TRUE(l->GetSortDescend());
        EXPECT_EQ(l->CustomColCount(), 3);
        EXPECT_EQ(l->DateFormat(), s.DateFormat);
        EXPECT_EQ(l->TimeFormat(), s.TimeFormat);
        EXPECT_FALSE(l->ShowGridColumn());
        EXPECT_TRUE(l->ShowGridRow());
        EXPECT_EQ(l->CharCase(), qccUpper);
        EXPECT_TRUE(l->AttachExtension());
        EXPECT_FALSE(l->UseSizeComma());
        EXPECT_EQ(l->font().pointSize(), 13);
        EXPECT_TRUE(l->font().italic());
        EXPECT_EQ(v.FAdapter->GetCurrentPath(), last);
        EXPECT_TRUE(waitForListing(v)); // the start folder is read in the background
        EXPECT_GE(l->FileList()->IndexOfName(QStringLiteral(".hidden")), 0);

        // A later change of the settings is applied to the running pane.
        s.ViewStyle[1] = qlsNames;
        s.ShowHidden[1] = false;
        v.ApplySettings(&s, nullptr, false);
        EXPECT_EQ(l->ListStyle(), qlsNames);
        EXPECT_TRUE(waitForListing(v));
        EXPECT_LT(l->FileList()->IndexOfName(QStringLiteral(".hidden")), 0);

        // Every stored order comes back as it was, the colour order too; a value out of
        // range falls to the nearest one.
        const struct { int stored, read; } sorts[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {9, 6}, {-2, 0}};
        for (const auto& c : sorts) {
            s.Sort[1] = qint16(c.stored);
            v.ApplySettings(&s, nullptr, false);
            EXPECT_EQ(int(l->GetSortType()), c.read) << c.stored;
        }
    }
    s.UseStartPath[1] = true;
    s.StartPath[1] = start;
    EXPECT_EQ(StartFolderOf(s, 1), start);
    s.UseStartPath[1] = false;
    EXPECT_EQ(StartFolderOf(s, 1), last);
    s.LastPath[1] = t.filePath("gone");
    EXPECT_EQ(StartFolderOf(s, 1), QDir::homePath());
    GlobalSetting = nullptr;
}
