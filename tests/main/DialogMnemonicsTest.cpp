// Every window of the program, made once: a label whose caption carries an "&" letter must lead
// to its field, or the "&" is drawn and its Alt key does nothing.
#include "archive/formAddToArchive.h"
#include "main/formAbout.h"
#include "main/formMain.h"
#include "main/formProperties.h"
#include "network/formFTPDialogs.h"
#include "network/formHostKey.h"
#include "operations/formAdvRename.h"
#include "operations/formChangeAttr.h"
#include "operations/formChecksum.h"
#include "operations/formCleanup.h"
#include "operations/formCompareFolder.h"
#include "operations/formDelConfirm.h"
#include "operations/formFileExists.h"
#include "operations/formFileJoin.h"
#include "operations/formFileSplit.h"
#include "operations/formSaveList.h"
#include "operations/formSelectDest.h"
#include "panels/formFolderTree.h"
#include "panels/formOrgFavorites.h"
#include "panels/formSearchFolder.h"
#include "settings/formEditFunction.h"
#include "settings/formPreferences.h"
#include "settings/formShortcut.h"
#include "shell/formDelWarning.h"
#include "shell/formGetText.h"
#include "shell/formMessage.h"
#include "shell/formMsgBox.h"
#include "shell/formProgress.h"
#include "shell/formRename.h"
#include "shell/formTreeScan.h"
#include "TestSupport.h"
#include "WindowWait.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QSpinBox>
#include <QTreeWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The letter an "&" marks in a caption ("&&" is a drawn "&"), or a null character.
QChar MnemonicOf(const QString& text)
{
    // The bound stops one short of the end, so an "&" that is the last character marks nothing,
    // and an empty or one-character caption returns the null QChar without entering the loop.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        // Steps over both characters of a pair. In "Q&&A" the first "&" is at 1; i goes to 2 here
        // and to 3 by the loop, so the result is null. Without the extra step the second "&" would
        // be read together with "A" and "A" reported as a mnemonic.
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        // An "&" before a space or punctuation doesn't count, and the scan goes on: "A & &B" gives
        // "B".
        if (text[i + 1].isLetterOrNumber())
            return text[i + 1];
    }
    return QChar();
}

// "window: caption" of every label below w that has a mnemonic and no buddy.
QStringList LabelsWithoutBuddy(const QString& window, QWidget* w)
{
    QStringList out;
    // findChildren searches recursively, so labels inside group boxes and on tab pages that aren't
    // in front are found too, and the window needn't be shown.
    for (QLabel* l : w->findChildren<QLabel*>()) {
        // AutoText is settled by Qt::mightBeRichText, the same test QLabel applies when it draws,
        // so a caption is judged as it will appear.
        if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
            continue; // rich text shows "&" as it stands
        if (!MnemonicOf(l->text()).isNull() && !l->buddy())
            out << window + QStringLiteral(": ") + l->text();
    }
    return out;
}

} // namespace

TEST(DialogMnemonics, MnemonicLettersOfEveryWindowLeadToTheirField)
{
    // Declared before the windows and outliving them: the [&] factories below hold references to
    // env and t and read them only when called.
    TWindowTestEnv env;
    TestDir t;
    const QString file = t.createFile("f.txt", 3);
    // Factories rather than finished windows: each one is built when the loop reaches it and is
    // gone before the next is made. The name is used in the failure output. The list is kept by
    // hand, so a new window is checked only once it has an entry here.
    std::vector<std::pair<QString, std::function<QWidget*()>>> windows = {
        {"TfFTPSiteManager", [] { return new TfFTPSiteManager; }},
        {"TfFTPQuickConnect", [] { return new TfFTPQuickConnect; }},
        {"TfFTPAttributes", [] { return new TfFTPAttributes; }},
        {"TfHostKey", [] { return new TfHostKey(THostKeyInfo{QStringLiteral("h"), 22, QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:x")}); }},
        {"TfTreeScan", [] { return new TfTreeScan; }},
        {"TfProgress", [] { return new TfProgress; }},
        {"TfDelWarning", [] { return new TfDelWarning; }},
        {"TfMsgBox", [] { return new TfMsgBox; }},
        {"TfMessage", [] { return new TfMessage; }},
        {"TfGetText", [] { return new TfGetText; }},
        {"TfRename", [] { return new TfRename; }},
        {"TfSearchFolder", [] { return new TfSearchFolder; }},
        {"TfOrgFavorites", [] { return new TfOrgFavorites; }},
        {"TfFolderTree", [] { return new TfFolderTree; }},
        {"TfEditShortCut", [] { return new TfEditShortCut; }},
        {"TfShortcut", [] { return new TfShortcut; }},
        {"TfPreferences", [] { return new TfPreferences; }},
        {"TfEditFunction", [] { return new TfEditFunction; }},
        {"TfChecksum", [] { return new TfChecksum; }},
        {"TfFileJoin", [] { return new TfFileJoin; }},
        {"TfCompareFolder", [] { return new TfCompareFolder; }},
        {"TfSelectDest", [] { return new TfSelectDest; }},
        {"TfAdvRename", [&] { return new TfAdvRename(nullptr, TKRRuleFilePaths{t.filePath("r.save"), t.filePath("r.save")}); }},
        {"TfSaveList", [] { return new TfSaveList; }},
        {"TfFileExists", [] { return new TfFileExists; }},
        {"TfChangeAttr", [] { return new TfChangeAttr; }},
        {"TfCleanup", [] { return new TfCleanup; }},
        {"TfDelConfirm", [] { return new TfDelConfirm; }},
        {"TfFileSplit", [] { return new TfFileSplit; }},
        {"TfProperties", [&] { return new TfProperties(t.path(), {QStringLiteral("f.txt")}); }},
        {"TfAddToArc", [] { return new TfAddToArc; }},
        {"TfAbout", [] { return new TfAbout(nullptr); }},
        {"TfMain", [&] { return new TfMain(env.args(), KORV_DATA_DIR); }},
    };
    QStringList missing;
    int labels = 0;
    for (auto& [name, make] : windows) {
        SCOPED_TRACE(name.toStdString());
        // Owns the window for one turn of the loop, so it is deleted while env and t still exist.
        std::unique_ptr<QWidget> w(make());
        ASSERT_TRUE(w);
        // Counts every label, with or without a mnemonic, so that an empty list of misses can't
        // come from finding no labels at all.
        labels += int(w->findChildren<QLabel*>().size());
        // Misses are collected across the windows and reported together at the end, one per line,
        // instead of stopping at the first.
        missing << LabelsWithoutBuddy(name, w.get());
    }
    EXPECT_GT(labels, 50); // the walk saw the windows' labels
    EXPECT_TRUE(missing.isEmpty()) << missing.join(u'\n').toStdString();
}

// The letter of a label moves the focus to its field (Alt+T on the Insert page of Advanced
// Rename, Alt+V in Disk Clean-Up).
TEST(DialogMnemonics, AltLetterFocusesTheLabelsField)
{
    TestDir t;
    TfAdvRename rename(nullptr, TKRRuleFilePaths{t.filePath("r.save"), t.filePath("r.save")});
    rename.show();
    // Qt matches a label's shortcut only in a visible, active window, so the key press has to wait
    // for the window to be exposed and activated.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rename));
    rename.activateWindow();
    // The page must be in front before the key is sent, since the shortcut of a label on a hidden
    // page doesn't fire.
    rename.pcActions->setCurrentIndex(0);
    // Focus starts on another widget, so the check below can pass only if the key press moved it.
    rename.lbActions->setFocus();
    QTest::keyClick(&rename, Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(rename.edInsText));
    rename.pcActions->setCurrentIndex(4); // Numbering: Alt+Q is the digit count
    // Sets a known starting point again, as the first key press and the page change may have moved
    // the focus.
    rename.lbActions->setFocus();
    QTest::keyClick(&rename, Qt::Key_Q, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(rename.seNumDigit));
    // Closed before the second window is shown, so that the two don't compete for activation; the
    // object itself lives to the end of the test.
    rename.close();

    TfCleanup cleanup;
    cleanup.chkUserDefined->setChecked(true);
    cleanup.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cleanup));
    cleanup.activateWindow();
    // Starts the focus away from lvResult, for the same reason as in the first window.
    cleanup.chkTemp->setFocus();
    QTest::keyClick(&cleanup, Qt::Key_V, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(cleanup.lvResult));
    cleanup.close();
}
