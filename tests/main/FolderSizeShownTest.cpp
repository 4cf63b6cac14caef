// A computed folder size as the list draws it, and as Properties counts it: one folder, one size.
#include "controls/KRFileList.h"
#include "controls/KRFileListView.h"
#include "main/formProperties.h"
#include "panels/CalcFolderSize.h"
#include "panels/View.h"
#include "TestSupport.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A sparse file: its apparent size without writing it.
void sparseFile(TestDir& t, const QString& rel, qint64 size)
{
    QFile f(t.createFile(rel, 0));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(size));
}

// The left and right of what is drawn in [left, right) of the rows y0..y1 of the image: the
// columns with a pixel far from the row's background (read in the cell's blank margin at
// `blank`); -1, -1 when nothing is.
std::pair<int, int> inkExtent(const QImage& img, int left, int right, int y0, int y1, int blank)
{
    int first = -1, last = -1;
    for (int x = left; x < right; ++x)
        for (int y = y0; y < y1; ++y) {
            const QRgb bg = img.pixel(blank, y), c = img.pixel(x, y);
            const int d = qAbs(qRed(c) - qRed(bg)) + qAbs(qGreen(c) - qGreen(bg)) + qAbs(qBlue(c) - qBlue(bg));
            if (d > 90) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    return {first, last};
}

} // namespace

// Sizes of 420 MB and 39.4 MB arrive for two folders of a details list: the size column grows to
// hold them, the focused row and the other row each draw the whole figure (the number and the
// unit side by side, nothing cut), and Properties counts the same total.
TEST(FolderSizeShown, AComputedSizeFitsItsCellAndPropertiesCountsTheSameTotal)
{
    TestDir t;
    sparseFile(t, "top/big/b.bin", 440401920);  // 420 MB
    sparseFile(t, "top/mid/c.bin", 41313894);   // 39.4 MB
    t.createFile("top/mid/small.txt", 10);
    t.createFile("top/file.txt", 3);
    TKRViewHost host;
    TKorvandelView v(nullptr, &host);
    v.resize(700, 300);
    v.show();
    ASSERT_TRUE(v.GoToFolder(t.filePath("top")));
    EXPECT_TRUE(WaitForPane(&(v)));
    TKRCustomFileListView* list = v.FListView;
    list->SetListStyle(qlsDetails);
    list->SetSortType(qfstName);
    TKRFileList* files = list->FileList();
    list->Select(files->IndexOfName(u"big"), true);
    list->Select(files->IndexOfName(u"mid"), true);
    ASSERT_TRUE(v.CalculateSelectedFolderSizes());
    ASSERT_TRUE(WaitUntil([&] { return !v.FFolderSizeCalc->FRunning; }));
    TKRFileItem* big = files->Items(files->IndexOfName(u"big"));
    TKRFileItem* mid = files->Items(files->IndexOfName(u"mid"));
    ASSERT_TRUE(big->FolderSizeDone && mid->FolderSizeDone);
    EXPECT_TRUE(list->SizeCellText(big).startsWith("420")) << list->SizeCellText(big).toStdString();
    EXPECT_TRUE(list->SizeCellText(mid).startsWith("39.4")) << list->SizeCellText(mid).toStdString();

    // The column as the layout fits it, also after the list is laid out again.
    const TKRFileListField* size = list->Fields()->FindById(qfifSize);
    ASSERT_TRUE(size && size->Shown);
    for (bool refit : {false, true}) {
        SCOPED_TRACE(refit);
        if (refit)
            list->UpdateDisplay(true);
        for (const TKRFileItem* it : {big, mid})
            EXPECT_GE(size->Width - 10, list->GetTextWidth(list->SizeCellText(it)));
    }

    // Every refill keeps the sizes and the column that holds them: Ctrl+R (read in the
    // background), a refresh that focuses a name (read at once), and the one a change made by
    // another program starts.
    const std::vector<std::pair<const char*, std::function<void()>>> refills = {
        {"refresh", [&] { v.RefreshList(true, true); }},
        {"refresh to a name", [&] { v.RefreshList(true, true, QStringLiteral("file.txt")); }},
        {"outside change", [&] { t.createFile("top/other.txt", 1); }},
    };
    for (const auto& [what, refill] : refills) {
        SCOPED_TRACE(what);
        const quint64 generation = files->ContentGeneration();
        refill();
        ASSERT_TRUE(WaitUntil([&] { return files->ContentGeneration() != generation && !list->Reading(); }));
        big = files->Items(files->IndexOfName(u"big"));
        mid = files->Items(files->IndexOfName(u"mid"));
        ASSERT_TRUE(big->FolderSizeDone && mid->FolderSizeDone);
        for (const TKRFileItem* it : {big, mid})
            EXPECT_GE(size->Width - 10, list->GetTextWidth(list->SizeCellText(it))) << list->SizeCellText(it).toStdString();
    }
    ASSERT_GE(files->IndexOfName(u"other.txt"), 0);

    // Drawn: "big" focused in the focused list, "mid" not focused.
    list->setFocus();
    list->SetItemIndex(big->Index);
    list->ClearSelection();
    const QImage img = list->grab().toImage();
    int cellLeft = list->GetListHeaderWidth();
    for (int i = 0; i < list->Fields()->Count(); ++i) {
        const TKRFileListField* f = list->Fields()->GetItems(i);
        if (!f->Visible || !f->Shown)
            continue;
        if (f->Id == qfifSize)
            break;
        cellLeft += f->Width;
    }
    for (const TKRFileItem* it : {big, mid}) {
        SCOPED_TRACE(list->SizeCellText(it).toStdString());
        const QRect r = list->GetItemRect(it);
        const auto [first, last] = inkExtent(img, cellLeft + 5, cellLeft + size->Width - 5, r.top(), r.bottom(), cellLeft + 2);
        ASSERT_GE(first, 0);
        const int textWidth = list->GetTextWidth(list->SizeCellText(it));
        // The whole figure is there (a cut or overlapped one is narrower), right-aligned.
        EXPECT_GE(last - first + 1, textWidth - 4);
        EXPECT_GT(first, cellLeft + 5);
        EXPECT_GE(last, cellLeft + size->Width - 5 - 4);
    }

    // Properties of the folder: the very total the list shows, the blocks beside it.
    const TKRFolderSize measured = TKRCalcFolderSize::Measure(t.filePath("top/big"));
    TfProperties props(t.filePath("top"), {"big"});
    ASSERT_TRUE(WaitUntil([&] { return !props.Counting(); }));
    EXPECT_EQ(props.Totals().Bytes, big->Size);
    EXPECT_EQ(props.Totals().BytesOnDisk, measured.Allocated);
    EXPECT_EQ(props.Totals().Files, 1u);
    // And `du -sb` counts it so too.
    QProcess du;
    du.start("du", {"-sb", t.filePath("top/big")});
    ASSERT_TRUE(du.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(du.readAllStandardOutput()).section(u'\t', 0, 0).toULongLong(), big->Size);
}
