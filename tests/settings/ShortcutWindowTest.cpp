// The shortcut keys window and the editor of one binding: the keys that can never be bound, the
// key taken by its press, a key already bound named with its command, the filter, and the edit
// written into the list.
#include "settings/InternalCommand.h"
#include "settings/SettingsHost.h"
#include "settings/ShortCut.h"
#include "settings/formShortcut.h"
#include "shell/LangManager.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

struct RecordingHost : TKRSettingsHost {
    int shortcutsChanged = 0;
    void ApplySettingsMessage(TKRFileColorMap*) override {}
    void SaveAndApplyShortcuts() override { ++shortcutsChanged; }
    QString MenuItemCaption(const QString& name) const override
    {
        return name == "miRefresh" ? QStringLiteral("&R. Refresh") : name == "miWorkFolder1" ? QStringLiteral("Work Folder &1") : QString();
    }
};

QStringList rowKeys(const TfShortcut& w)
{
    QStringList keys;
    for (int i = 0; i < w.lvShortCut->topLevelItemCount(); ++i)
        keys << w.lvShortCut->topLevelItem(i)->text(1);
    return keys;
}

} // namespace

TEST(EditShortCut, KeysThatCanNeverBeBound)
{
    TfEditShortCut e;
    struct Case { const char* key; bool prevented; };
    const Case cases[] = {
        {"F5", true}, {"F12", true}, {"Shift+A", true}, {"Shift+[", true}, {"Ctrl+F11", true},
        {"Ctrl+Shift+F10", true}, {"A", true}, {"7", true}, {"-", true}, {"Ctrl+Home", true},
        {"Alt+Escape", true}, {"Left", true},
        {"Shift+,", false}, {"Shift+/", false}, {"\\", false}, {"/", false}, {"Ctrl+F12", false},
        {"Alt+F5", false}, {"F9", false}, {"Shift+F11", false}, {"Ctrl+Shift+A", false}, {"Alt+F", false},
    };
    for (const Case& c : cases) {
        WORD key = 0;
        TShiftState shift = 0;
        ShortCutToKey(KeyTextToShortCut(QString::fromLatin1(c.key)), key, shift);
        ASSERT_NE(key, 0) << c.key;
        EXPECT_EQ(e.IsKeyPrevented(key, shift), c.prevented) << c.key;
    }
    // Tab has no key text; it is refused with any modifiers.
    EXPECT_TRUE(e.IsKeyPrevented(9, ssCtrl | ssAlt));
}

TEST(EditShortCut, AMenuBarAcceleratorOfTheLanguageFileIsPrevented)
{
    TestDir t;
    t.createFileWithContent("lang/de-DE.lang", "[RES]\n[formMain]\nToolButton.tbFile=&file\nMenu.miRefresh=&A. Aktualisieren\n");
    TKRLangManager* old = GlobalLangManager;
    TKRLangManager manager(t.filePath("lang"), 1031);
    GlobalLangManager = &manager;
    {
        TfEditShortCut e;
        TKRShortCutList list;
        e.FShortCutList = &list;
        EXPECT_TRUE(e.IsKeyPrevented('F', ssAlt));
        EXPECT_FALSE(e.IsKeyPrevented('G', ssAlt));
        e.CaptureKey(Qt::Key_Alt, Qt::AltModifier);
        EXPECT_TRUE(e.lbRemainKeys->findItems("F", Qt::MatchExactly).isEmpty());
        EXPECT_FALSE(e.lbRemainKeys->findItems("G", Qt::MatchExactly).isEmpty());
        // Captions come from the menu lines, cleaned of their accelerators.
        EXPECT_EQ(ShortCutCommandCaption("miRefresh"), "Aktualisieren");
    }
    GlobalLangManager = old;
}

TEST(EditShortCut, APressedKeyIsCheckedAgainstTheBindings)
{
    TKRShortCutList list;
    TfEditShortCut e;
    e.FShortCutList = &list;
    e.FOriginalKeyText = "Ctrl+R";
    e.eShortCut->setText("Ctrl+R");
    EXPECT_TRUE(e.lTip->text().isEmpty());
    EXPECT_TRUE(e.btnOk->isEnabled());
    // Pressing A first leaves the free-key list empty.
    QTest::keyClick(e.eShortCut, Qt::Key_A);
    EXPECT_EQ(e.eShortCut->text(), "A");
    EXPECT_EQ(e.lTip->text(), "Cannot be used.");
    EXPECT_FALSE(e.btnOk->isEnabled());
    EXPECT_EQ(e.lbRemainKeys->count(), 0);
    // Ctrl+C is bound: its command is named and OK stays off.
    QTest::keyClick(e.eShortCut, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(e.eShortCut->text(), "Ctrl+C");
    EXPECT_EQ(e.lTip->text(), "Already Assigned to:");
    EXPECT_EQ(e.lTip2->text(), ShortCutCommandCaption("miEditCopy"));
    EXPECT_FALSE(e.btnOk->isEnabled());
    EXPECT_GT(e.lbRemainKeys->count(), 0);
    EXPECT_TRUE(e.lbRemainKeys->findItems("C", Qt::MatchExactly).isEmpty());
    // A free key: nothing said, OK on.
    QTest::keyClick(e.eShortCut, Qt::Key_F9, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(e.eShortCut->text(), "Ctrl+Alt+F9");
    EXPECT_TRUE(e.lTip->text().isEmpty());
    EXPECT_TRUE(e.btnOk->isEnabled());
    // A key the bindings cannot name: said, and the box keeps its key.
    QTest::keyClick(e.eShortCut, Qt::Key_VolumeUp);
    EXPECT_EQ(e.eShortCut->text(), "Ctrl+Alt+F9");
    EXPECT_EQ(e.lTip->text(), "This key cannot be bound.");
    // The key the row had shows nothing.
    QTest::keyClick(e.eShortCut, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(e.lTip->text().isEmpty());
    EXPECT_TRUE(e.btnOk->isEnabled());
    // Picking from the free-key list keeps the modifiers typed.
    e.eShortCut->setText("Ctrl+Alt+Q");
    QListWidgetItem* f5 = new QListWidgetItem("F5", e.lbRemainKeys);
    e.lbRemainKeys->setCurrentItem(f5);
    e.lbRemainKeysClick();
    EXPECT_EQ(e.eShortCut->text(), "Ctrl+Alt+F5");
    e.eShortCut->setText("Ctrl+Num +");
    QListWidgetItem* h = new QListWidgetItem("H", e.lbRemainKeys);
    e.lbRemainKeys->setCurrentItem(h);
    e.lbRemainKeysClick();
    EXPECT_EQ(e.eShortCut->text(), "Ctrl+H");
    e.btnRemove->click();
    EXPECT_TRUE(e.eShortCut->text().isEmpty());
    EXPECT_TRUE(e.btnOk->isEnabled());
}

TEST(ShortcutWindow, FilterFindsKeysNamesAndCaptions)
{
    TKRShortCutList list;
    TfShortcut w;
    w.FShortCutList = &list;
    w.show();
    EXPECT_EQ(w.lvShortCut->topLevelItemCount(), list.Count());
    for (const char* filter : {"ctrl+r", "Ctrl + R"}) {
        SCOPED_TRACE(filter);
        w.eSearch->setText(QString::fromLatin1(filter));
        const QStringList keys = rowKeys(w);
        EXPECT_TRUE(keys.contains("Ctrl+R"));
        EXPECT_TRUE(keys.contains("Ctrl+Right"));
        EXPECT_FALSE(keys.contains("Ctrl+Shift+R"));
        EXPECT_FALSE(keys.contains("Ctrl+Alt+R"));
    }
    // Without a language file a menu item's caption is its name.
    EXPECT_EQ(ShortCutCommandCaption("miRefresh"), "miRefresh");
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST(ShortcutWindow, CaptionsAndKeysAreShownWhole)
{
    // Command captions are wider than the first column's start; none may be cut.
    TKRShortCutList list;
    TfShortcut w;
    w.FShortCutList = &list;
    w.show();
    QApplication::processEvents();
    ASSERT_GT(w.lvShortCut->topLevelItemCount(), 100);
    const QFontMetrics fm(w.lvShortCut->font());
    int widest = 0;
    for (int i = 0; i < w.lvShortCut->topLevelItemCount(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(w.lvShortCut->topLevelItem(i)->text(0)));
    EXPECT_GT(widest, 140); // else this list would show nothing
    EXPECT_GE(w.lvShortCut->columnWidth(0), widest);
    EXPECT_GE(w.lvShortCut->columnWidth(1), static_cast<const QAbstractItemView*>(w.lvShortCut)->sizeHintForColumn(1));
    EXPECT_LE(w.lvShortCut->columnWidth(0) + w.lvShortCut->columnWidth(1), w.lvShortCut->viewport()->width());
}

TEST(ShortcutWindow, AnEditChangesOnlyItsEntryAndTellsTheWindow)
{
    RecordingHost host;
    TKRSettingsHost* oldHost = SettingsHost();
    SetSettingsHost(&host);
    TKRShortCutList list;
    TfShortcut w;
    w.FShortCutList = &list;
    w.show();
    w.eSearch->setText("Shift+Alt+D");
    ASSERT_EQ(w.lvShortCut->topLevelItemCount(), 1);
    QString typed = "Ctrl+Alt+F9";
    bool confirm = true;
    w.RunEditor = [&](TfEditShortCut& e) {
        EXPECT_EQ(e.eShortCut->text(), e.FOriginalKeyText);
        e.eShortCut->setText(typed);
        return confirm;
    };
    w.lvShortCut->setCurrentItem(w.lvShortCut->topLevelItem(0));
    w.lvShortCutDblClick();
    EXPECT_EQ(host.shortcutsChanged, 1);
    EXPECT_EQ(list.FindCommandByShortCut(KeyTextToShortCut("Ctrl+Alt+F9")), "Delete");
    EXPECT_EQ(list.FindCommandByShortCut(KeyTextToShortCut("Shift+Delete")), "Delete");
    EXPECT_TRUE(list.FindCommandByShortCut(KeyTextToShortCut("Shift+Alt+D")).isEmpty());
    EXPECT_EQ(w.lvShortCut->topLevelItem(0)->text(1), "Ctrl+Alt+F9");
    // Cancel changes nothing; Remove then OK leaves the entry unbound.
    confirm = false;
    typed = "Ctrl+Alt+F10";
    w.lvShortCutDblClick();
    EXPECT_EQ(host.shortcutsChanged, 1);
    EXPECT_TRUE(list.FindCommandByShortCut(KeyTextToShortCut("Ctrl+Alt+F10")).isEmpty());
    confirm = true;
    typed.clear();
    w.lvShortCutDblClick();
    EXPECT_EQ(host.shortcutsChanged, 2);
    EXPECT_TRUE(list.FindCommandByShortCut(KeyTextToShortCut("Ctrl+Alt+F9")).isEmpty());
    EXPECT_EQ(w.lvShortCut->topLevelItem(0)->text(1), "");
    // Restore defaults: declined, nothing; confirmed, every binding is the built-in one again.
    bool yes = false;
    w.AskYesNo = [&](const QString&) { return yes; };
    w.btnDefaults->click();
    EXPECT_EQ(host.shortcutsChanged, 2);
    EXPECT_TRUE(list.FindCommandByShortCut(KeyTextToShortCut("Shift+Alt+D")).isEmpty());
    yes = true;
    w.btnDefaults->click();
    EXPECT_EQ(host.shortcutsChanged, 3);
    EXPECT_EQ(list.Entries, TKRShortCutList().Entries);
    EXPECT_EQ(rowKeys(w), QStringList({"Shift+Alt+D"}));
    // Without a language file the window's own menu captions stand in, cleaned the same way.
    EXPECT_EQ(ShortCutCommandCaption("miRefresh"), "Refresh");
    EXPECT_EQ(ShortCutCommandCaption("miWorkFolder1"), "Set Work Folder 1");
    EXPECT_EQ(ShortCutCommandCaption("CopyToRight"), InternalCommandCaption("CopyToRight"));
    SetSettingsHost(oldHost);
}
