// The folder chooser behind every Browse button keeps names as bytes: a folder whose name is not
// valid UTF-8 is listed, chosen and handed back as the very folder.
#include "operations/formCleanup.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"
#include "shell/formSelectFolder.h"
#include "DlgTestSupport.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Picks the entry named `name` (bytes) in the next chooser and presses OK; with `enter` it goes
// into the folder first and presses OK there with nothing selected.
void ChooseEntry(const QByteArray& name, bool enter)
{
    WhenModal<TfSelectFolder>([name, enter](TfSelectFolder* d) {
        QListWidgetItem* found = nullptr;
        for (int i = 0; i < d->lbFolders->count(); ++i)
            if (platform::EncodeName(d->lbFolders->item(i)->data(Qt::UserRole).toString()) == name)
                found = d->lbFolders->item(i);
        EXPECT_NE(found, nullptr) << "not listed";
        if (!found)
            return d->reject();
        EXPECT_EQ(found->text(), platform::VisibleName(platform::DecodeName(name))); // shown as the panes show it
        if (enter) {
            emit d->lbFolders->itemActivated(found);
            d->lbFolders->clearSelection();
        } else {
            d->lbFolders->setCurrentItem(found);
        }
        d->btnOK->click();
    });
}

} // namespace

TEST(FolderChooser, AFolderNamedWithAnInvalidUtf8ByteComesBackExactly)
{
    TestDir t;
    const QByteArray base = platform::EncodeName(t.path());
    const QByteArray odd("a\xff", 2);
    ASSERT_EQ(::mkdir((base + '/' + odd).constData(), 0755), 0);
    ASSERT_EQ(::mkdir((base + "/plain").constData(), 0755), 0);
    // QTemporaryDir cannot remove a name it cannot write as text: removed here.
    struct Remove {
        QByteArray path;
        ~Remove() { ::rmdir(path.constData()); }
    } remove{base + '/' + odd};
    const QByteArray want = base + '/' + odd;
    SetFolderTreePicker({}); // the chooser stands in when no folder-tree window is installed

    const std::pair<const char*, std::function<QString()>> browsers[] = {
        {"SelectFolderDialog", [&] { return SelectFolderDialog(nullptr, t.path()); }},
        {"SelectFolderDialog with a root", [&] { return SelectFolderDialog(nullptr, QString(), QString(), nullptr, t.path()); }},
        {"BrowseForNetwork", [&] { return BrowseForNetwork(nullptr, t.path()); }},
        {"PickFolderFromTree", [&] { return PickFolderFromTree(t.path(), QStringLiteral("Pick")); }},
        {"BrowseForFolder", [&] { return quaneShell::BrowseForFolder(t.path()); }},
    };
    for (const auto& [name, browse] : browsers)
        for (bool enter : {false, true}) {
            SCOPED_TRACE(std::string(name) + (enter ? ", entered" : ", selected"));
            ChooseEntry(odd, enter);
            EXPECT_EQ(platform::EncodeName(browse()), want);
        }

    // The display name is the folder's own name too.
    QString display;
    ChooseEntry(odd, false);
    SelectFolderDialog(nullptr, t.path(), QString(), &display);
    EXPECT_EQ(platform::EncodeName(display), odd);

    // The chooser starts inside such a folder, and Disk Clean-Up's Add keeps the folder it gives.
    TfSelectFolder inside(nullptr, QStringLiteral("x"));
    ASSERT_TRUE(inside.SetFolder(platform::DecodeName(want)));
    EXPECT_EQ(platform::EncodeName(inside.SelectedPath()), want);
    TfCleanup cleanup;
    cleanup.chkUserDefined->setChecked(true);
    const int before = cleanup.lbLocation->count();
    WhenModal<TfSelectFolder>([&](TfSelectFolder* d) {
        d->SetFolder(platform::DecodeName(want));
        d->btnOK->click();
    });
    cleanup.btnAdd->click();
    ASSERT_EQ(cleanup.lbLocation->count(), before + 1);
    EXPECT_EQ(platform::EncodeName(cleanup.LocationPaths().last()), want);
}

// Enter on a typed path the chooser cannot go to does not answer with the folder it shows: a
// path that does not exist is said so and the dialog stays open; a folder typed then (relative
// to the one shown, too) is the answer.
TEST(FolderChooser, EnterOnATypedPathThatDoesNotExistSaysSoAndKeepsTheDialogOpen)
{
    TestDir t;
    t.createDir(QStringLiteral("here/sub"));
    t.createDir(QStringLiteral("other"));
    QStringList told;
    const TMessageBoxHook old = SetMessageBoxHook([&](const QString&, const QString& text, UINT) {
        told << text;
        return IDOK;
    });
    const struct {
        const char* typed; // relative: from the test folder
        bool absolute;
        const char* answer;
    } cases[] = {
        {"here/sub", true, "here/sub"},
        {"sub", false, "here/sub"},
        {"", false, "here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        told.clear();
        bool stayed = false;
        WhenModal<TfSelectFolder>([&](TfSelectFolder* d) {
            d->ePath->setText(t.filePath(QStringLiteral("nowhere")));
            QTest::keyClick(d->ePath, Qt::Key_Return);
            stayed = d->isVisible() && d->result() != QDialog::Accepted;
            EXPECT_EQ(platform::CleanPath(t.filePath(QStringLiteral("here"))), d->Folder());
            d->ePath->setText(c.absolute ? t.filePath(QString::fromUtf8(c.typed)) : QString::fromUtf8(c.typed));
            QTest::keyClick(d->ePath, Qt::Key_Return);
        });
        const QString chosen = ChooseFolder(nullptr, QStringLiteral("Pick"), t.filePath(QStringLiteral("here")));
        EXPECT_TRUE(stayed);
        ASSERT_EQ(1, told.size());
        EXPECT_TRUE(told[0].contains(t.filePath(QStringLiteral("nowhere")))) << told[0].toStdString();
        EXPECT_EQ(t.filePath(QString::fromUtf8(c.answer)), chosen);
    }
    // OK likewise; above the chooser's root nothing is said, and it stays where it is.
    told.clear();
    WhenModal<TfSelectFolder>([&](TfSelectFolder* d) {
        d->ePath->setText(t.filePath(QStringLiteral("nowhere")));
        d->btnOK->click();
        EXPECT_TRUE(d->isVisible());
        d->ePath->setText(t.filePath(QStringLiteral("other")));
        QTest::keyClick(d->ePath, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->Folder(), d->ePath->text());
        d->btnOK->click();
    });
    EXPECT_EQ(t.filePath(QStringLiteral("here")),
              ChooseFolder(nullptr, QStringLiteral("Pick"), t.filePath(QStringLiteral("here")), t.filePath(QStringLiteral("here"))));
    EXPECT_EQ(1, told.size());
    SetMessageBoxHook(old);
}
