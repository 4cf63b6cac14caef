// The path label's folder menu, drawn by the label itself: entries as wide as their caption + 28,
// white with near-black text, grey with white text while selected, the icon 4 pixels in and the
// caption from 24 pixels on; the delimiter and the clearing of the menu.
#include "controls/KRPathLabel.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QIcon redSquare()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::red);
    return QIcon(pm);
}

bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

// Columns of a row band that hold a pixel of the given kind.
int columnsWith(const QImage& img, const QRect& r, const std::function<bool(QRgb)>& kind)
{
    int n = 0;
    for (int x = r.left(); x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (kind(img.pixel(x, y))) {
                ++n;
                break;
            }
    return n;
}

} // namespace

TEST(PathLabelMenu, EntriesAreMeasuredAndDrawnByTheLabel)
{
    TKRPathLabel label;
    label.SetPath(QStringLiteral("/home/user"));
    label.OnGetDropDownList = [](QWidget*, int, const QString&, std::vector<TKRPathMenuEntry>& list) {
        list.push_back({QStringLiteral("Documents"), redSquare(), QString()});
        list.push_back({QStringLiteral("a && b with a longer caption"), redSquare(), QString()});
        list.push_back({QStringLiteral("x"), QIcon(), QString()});
    };
    label.FillFolderListMenu(2);
    QMenu* menu = label.LevelMenu();
    ASSERT_EQ(menu->actions().size(), 3);

    // Measured: the widest caption (its "&&" drawn as one "&") + 28.
    const QFontMetrics fm = menu->fontMetrics();
    auto width = [&](const char* text) { return fm.size(Qt::TextSingleLine, QString::fromUtf8(text)).width(); };
    const int widest = width("a & b with a longer caption") + 28;
    QSize s(1, 20);
    label.MenuMeasureItem(QStringLiteral("Documents"), s);
    EXPECT_EQ(s, QSize(width("Documents") + 28, 20));
    EXPECT_EQ(menu->actionGeometry(menu->actions()[1]).width(), widest);

    // Drawn: the second entry selected.
    menu->setActiveAction(menu->actions()[1]);
    const QImage img = menu->grab().toImage();
    const QRect plain = menu->actionGeometry(menu->actions()[0]), chosen = menu->actionGeometry(menu->actions()[1]),
                bare = menu->actionGeometry(menu->actions()[2]);
    auto at = [&](const QRect& r, int dx) { return img.pixel(r.left() + dx, r.top() + 1); };
    EXPECT_EQ(QColor(at(plain, 1)), QColor(Qt::white));
    EXPECT_EQ(QColor(at(chosen, 1)), QColor(0x80, 0x80, 0x80));
    // The icon from 4 pixels in, 16 wide; none on the entry without one.
    EXPECT_EQ(columnsWith(img, plain, isRed), 16);
    EXPECT_TRUE(isRed(img.pixel(plain.left() + 4, plain.center().y())));
    EXPECT_FALSE(isRed(img.pixel(plain.left() + 3, plain.center().y())));
    EXPECT_EQ(columnsWith(img, bare, isRed), 0);
    // The caption from 24 pixels on: dark on white, white on grey; nothing before it but the icon.
    const QRect plainText(plain.left() + 24, plain.top(), plain.width() - 24, plain.height());
    const QRect chosenText(chosen.left() + 24, chosen.top(), chosen.width() - 24, chosen.height());
    EXPECT_GT(columnsWith(img, plainText, [](QRgb c) { return qGray(c) < 80; }), fm.horizontalAdvance("Documents") / 2);
    EXPECT_GT(columnsWith(img, chosenText, [](QRgb c) { return qGray(c) > 230; }), fm.horizontalAdvance("a & b") / 2);
    EXPECT_EQ(columnsWith(img, QRect(bare.left(), bare.top(), 24, bare.height()), [](QRgb c) { return qGray(c) < 200; }), 0);

    // A new path (or clearing) empties the menu.
    label.ClearFolderListMenu();
    EXPECT_TRUE(menu->actions().isEmpty());
    label.FillFolderListMenu(1);
    EXPECT_EQ(menu->actions().size(), 3);
    label.SetPath(QStringLiteral("/tmp"));
    EXPECT_TRUE(menu->actions().isEmpty());
}

// SetDelimiter stores the separator the levels are joined with; SetPath sets it again.
TEST(PathLabelMenu, SetDelimiterJoinsTheLevels)
{
    TKRPathLabel label;
    label.SetPath(QStringLiteral("\\\\srv\\pub\\docs"), qpkShare);
    EXPECT_EQ(label.GetPath(), QStringLiteral("\\\\srv\\pub\\docs"));
    label.SetDelimiter(u'|');
    EXPECT_EQ(label.Delimiter(), u'|');
    EXPECT_EQ(label.GetPath(), QStringLiteral("\\\\srv\\pub|docs"));
    label.SetPath(QStringLiteral("/a/b"));
    EXPECT_EQ(label.Delimiter(), u'/');
    EXPECT_EQ(label.GetPath(), QStringLiteral("/a/b"));
}
