#include "panels/Favorites.h"
#include "panels/formOrgFavorites.h"
#include "TestSupport.h"

#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

TEST(OrgFavorites, RowsMoveRenameEditDeleteAndOnlySaveWrites)
{
    TestDir t;
    t.createDir("photos");
    TKRFolderFavorites f;
    f.SetFavorite(0, "Docs", t.path());
    f.SetFavorite(12, "Gone", t.filePath("vanished"));
    TfOrgFavorites d;
    d.Fill(f);
    ASSERT_EQ(d.ListView->topLevelItemCount(), 20);
    EXPECT_EQ(d.ListView->topLevelItem(0)->text(0), "Shift + F1");
    EXPECT_EQ(d.ListView->topLevelItem(12)->text(0), "Shift+Ctrl+F3");
    EXPECT_EQ(d.ListView->topLevelItem(12)->text(1), "Gone");
    // A folder that is gone is drawn in silver.
    EXPECT_EQ(d.ListView->topLevelItem(12)->foreground(2).color(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(d.ListView->topLevelItem(0)->foreground(2).color(), QColor(Qt::black));

    // Down once: the favorite of Shift + F1 is reached with Shift + F2.
    d.SetCurrentRow(0);
    d.MoveRow(true);
    EXPECT_EQ(d.CurrentRow(), 1);
    d.MoveRow(false);
    d.MoveRow(false); // not above the first row
    EXPECT_EQ(d.CurrentRow(), 0);
    d.MoveRow(true);

    // A row renamed but without a folder is not saved; an empty row edited to a folder is
    // named after it; a name with a tab is refused.
    d.AskName = [](QString& name) { name = "Named"; return true; };
    d.SetCurrentRow(5);
    d.RenameRow();
    EXPECT_EQ(d.RowName(5), "Named");
    QStringList refused;
    d.Refused = [&](const QString& text) { refused << text; };
    d.AskName = [](QString& name) { name = "tab\there"; return true; };
    d.SetCurrentRow(1);
    d.RenameRow();
    EXPECT_EQ(d.RowName(1), "Docs");
    EXPECT_EQ(refused.size(), 1);
    d.AskFolder = [&](QString& path) { path = t.filePath("photos"); return true; };
    d.SetCurrentRow(7);
    d.EditRow();
    EXPECT_EQ(d.RowName(7), "photos");
    d.SetCurrentRow(12);
    d.DeleteRow();
    EXPECT_TRUE(d.RowPath(12).isEmpty());

    // Nothing reaches the favorites before Save.
    EXPECT_EQ(f[0].Name, "Docs");
    EXPECT_EQ(f.Count(), 2);
    d.SaveTo(f);
    EXPECT_EQ(f.Count(), 2);
    EXPECT_TRUE(f.IsEmpty(0));
    EXPECT_EQ(f[1].Name, "Docs");
    EXPECT_TRUE(f.IsEmpty(5));
    EXPECT_EQ(f[7].Path, t.filePath("photos"));
    EXPECT_TRUE(f.IsEmpty(12));
}

TEST(OrgFavorites, CancelLeavesEverySlotAndSaveWritesBack)
{
    TKRFolderFavorites f;
    f.SetFavorite(3, "Three", "/three");
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "cancel");
        TfOrgFavorites d;
        QTimer::singleShot(0, &d, [&] {
            d.SetCurrentRow(3);
            d.DeleteRow();
            (save ? d.btnSave : d.btnCancel)->click();
        });
        EXPECT_EQ(d.Execute(&f), save);
        EXPECT_EQ(f.IsEmpty(3), save);
    }
}
