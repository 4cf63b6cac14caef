// How the folder tree draws its nodes: opaque buttons, names on their own background, and the
// ancestors repeated in the focused row.
#include "controls/KRFolderTreeView.h"

#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

namespace {

QRgb Rgb(TColor c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// A tree of names alone: / > Data > (Music, Photos > 2020), Docs, with Data expanded and Docs
// collapsed over a child of its own.
class FolderTreePaint : public ::testing::Test {
public:
    void SetUp() override
    {
        view.resize(600, 240);
        auto* root = new TKRTreeItem(view.Items.get());
        root->Name = QStringLiteral("/");
        TKRTreeItems& items = *view.Items;
        items.BeginUpdate();
        items.InsertSibling(nullptr, root);
        data = items.AddChildNamed(root, QStringLiteral("Data"));
        docs = items.AddChildNamed(root, QStringLiteral("Docs"));
        music = items.AddChildNamed(data, QStringLiteral("Music"));
        photos = items.AddChildNamed(data, QStringLiteral("Photos"));
        year = items.AddChildNamed(photos, QStringLiteral("2020"));
        items.AddChildNamed(docs, QStringLiteral("old"));
        docs->Expanded = false;
        items.EndUpdate();
        view.SetShowIcon(false);
        // The shipped colour file's tree colours, the line and hint set apart to be told.
        view.ColorMap.Back = 0xFFFFFF;
        view.ColorMap.Font = 0;
        view.ColorMap.Focused = 0;
        view.ColorMap.Line = RGB(0xFF, 0, 0);
        view.ColorMap.Hint = RGB(0, 0xA0, 0);
        view.SetFocused(music);
    }
    QImage Shot()
    {
        QImage image(view.viewport()->size(), QImage::Format_RGB32);
        view.viewport()->render(&image);
        return image;
    }
    template <class Match>
    int CountIn(const QImage& image, const QRect& rect, Match match) const
    {
        int n = 0;
        for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y)
            for (int x = std::max(0, rect.left()); x <= std::min(image.width() - 1, rect.right()); ++x)
                n += match(image.pixel(x, y));
        return n;
    }
    int CountIn(const QImage& image, const QRect& rect, QRgb colour) const
    {
        return CountIn(image, rect, [colour](QRgb c) { return c == colour; });
    }
    QRect ButtonRect(const TKRTreeItem* node) const
    {
        int x, y;
        view.GetItemPos(node, x, y);
        return QRect(x - 12, y + (view.RowHeight - 9) / 2, 9, 9);
    }
    TKRCustomFolderTreeView view;
    TKRTreeItem *data = nullptr, *docs = nullptr, *music = nullptr, *photos = nullptr, *year = nullptr;
};

TEST_F(FolderTreePaint, ButtonsAreDrawnWholeAndTellExpandedFromCollapsed)
{
    ASSERT_EQ(QSize(9, 9), view.PlusBitmap.size());
    ASSERT_EQ(QSize(9, 9), view.MinusBitmap.size());
    EXPECT_FALSE(view.PlusBitmap.hasAlphaChannel());
    EXPECT_NE(view.PlusBitmap, view.MinusBitmap);
    // The lines meeting at a button (to the sibling below, to the name) do not cross it: the
    // expanded Data shows its minus, the collapsed Docs its plus, pixel for pixel.
    const QImage shot = Shot();
    ASSERT_NE(nullptr, data->NextSibling); // a line runs down through Data's button
    auto same = [&](const TKRTreeItem* node, const QImage& button) {
        return shot.copy(ButtonRect(node)).convertToFormat(QImage::Format_RGB32) == button.convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_TRUE(same(data, view.MinusBitmap));
    EXPECT_TRUE(same(photos, view.MinusBitmap));
    EXPECT_TRUE(same(docs, view.PlusBitmap));
}

TEST_F(FolderTreePaint, TheLineToTheFirstChildStopsAtTheName)
{
    const QImage shot = Shot();
    const QRgb line = Rgb(view.ColorMap.Line);
    const QFontMetrics fm(view.font());
    for (const TKRTreeItem* node : {data, photos}) {
        int x, y;
        view.GetItemPos(node, x, y);
        const int m = y + view.RowHeight / 2;
        const int textRight = x + 2 + fm.horizontalAdvance(node->Name); // no icons: the name starts at x + 2
        // None of the line across the name; the line itself on to the child's column.
        EXPECT_EQ(0, CountIn(shot, QRect(QPoint(x + 2, y + 1), QPoint(textRight, y + view.RowHeight - 2)), line))
            << node->Name.toStdString();
        EXPECT_GT(CountIn(shot, QRect(QPoint(textRight + 2, m), QPoint(x + view.NameWidth, m)), line), 0) << node->Name.toStdString();
    }
}

TEST_F(FolderTreePaint, TheFocusedRowRepeatsTheAncestorsOfEarlierRowsInTheirColumns)
{
    view.SetFocused(year); // Photos > 2020 on row 1: Data and the root (row 0) repeated
    ASSERT_EQ(1, year->Row);
    ASSERT_EQ(0, data->Row);
    const QImage shot = Shot();
    // The hint's green, smoothed at the glyphs' edges.
    auto hint = [](QRgb c) { return qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 40; };
    int x, y;
    view.GetItemPos(year, x, y);
    const int dataLeft = view.RootColumnWidth - view.LeftOffset;
    const QRect dataCell(QPoint(dataLeft, y + 1), QPoint(dataLeft + view.NameWidth - 6, y + view.RowHeight - 2));
    EXPECT_GT(CountIn(shot, dataCell, hint), 0);
    const QRect rootCell(QPoint(2, y + 1), QPoint(view.RootColumnWidth - 16, y + view.RowHeight - 2));
    EXPECT_GT(CountIn(shot, rootCell, hint), 0);
    // Nowhere else: not on the ancestors' own rows, not in the columns of the focused chain.
    const QRect otherRows(0, 0, shot.width(), y);
    EXPECT_EQ(0, CountIn(shot, otherRows, hint));
    EXPECT_EQ(0, CountIn(shot, QRect(QPoint(dataLeft + view.ColumnWidth, y), QPoint(shot.width() - 1, y + view.RowHeight - 1)), hint));
}

} // namespace
