// The desktop's own folders in the shell tree: the user folders as user-dirs.dirs names them,
// and the trash's entries under the names they had.
#include "controls/KRShellTreeView.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <gtest/gtest.h>

namespace {

const TKRShellFolder* TopNode(TKRShellTreeModel* model, const QString& path)
{
    for (const auto& c : model->Root()->Children)
        if (c->Path == path)
            return c.get();
    return nullptr;
}

TEST(ShellFolderItems, UserFoldersTakeTheirNamesAndPlacesFromUserDirs)
{
    TestDir home, config;
    for (const char* d : {"Dokumente", "Bilder", "Vid \"x\"", "Schreibtisch"})
        home.createDir(QString::fromUtf8(d));
    // Localised folders, one quoted with a backslash, one as a full path, one set to the home
    // folder itself (which means it has no folder of its own), and lines that are no setting.
    config.createFileWithContent(QStringLiteral("user-dirs.dirs"),
                                 "# written by the desktop\n"
                                 "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                 "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                 "XDG_VIDEOS_DIR=\"$HOME/Vid \\\"x\\\"\"\n"
                                 "XDG_DESKTOP_DIR=\""
                                     + home.filePath(QStringLiteral("Schreibtisch")).toUtf8()
                                     + "\"\n"
                                       "XDG_MUSIC_DIR=\"$HOME/\"\n"
                                       "XDG_TEMPLATES_DIR=$HOME/unquoted\n"
                                       "OTHER=\"$HOME/Other\"\n");
    EnvGuard h("HOME", home.path().toLocal8Bit());
    EnvGuard c("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    TKRShellTreeModel model;
    QStringList names, paths;
    for (const auto& f : model.Root()->Children)
        if (f->MustBeFolder && !f->Trash && f->Path.startsWith(home.path() + u'/')) {
            names << f->DisplayName;
            paths << f->Path;
        }
    // In the desktop's order: desktop, documents ... pictures, videos.
    EXPECT_EQ((QStringList{QStringLiteral("Schreibtisch"), QStringLiteral("Dokumente"), QStringLiteral("Bilder"), QStringLiteral("Vid \"x\"")}),
              names);
    EXPECT_EQ(home.filePath(QStringLiteral("Dokumente")), paths.value(1));
    EXPECT_EQ(nullptr, TopNode(&model, home.filePath(QStringLiteral("unquoted"))));
}

TEST(ShellFolderItems, TheTrashShowsTheOriginalNamesOfItsEntries)
{
    TestDir data;
    data.createDir(QStringLiteral("Trash/files/Orig_1/inner"));
    data.createDir(QStringLiteral("Trash/files/Orig"));
    data.createDir(QStringLiteral("Trash/files/lost")); // no info file: its own name
    data.createFileWithContent(QStringLiteral("Trash/info/Orig_1.trashinfo"),
                               "[Trash Info]\nPath=/home/u/Zeta%20Orig\nDeletionDate=2024-01-02T03:04:05\n");
    data.createFileWithContent(QStringLiteral("Trash/info/Orig.trashinfo"), "[Trash Info]\nPath=/srv/Alpha\nDeletionDate=2024-01-02T03:04:05\n");
    EnvGuard d("XDG_DATA_HOME", data.path().toLocal8Bit());
    TKRShellTreeView tree;
    TKRShellTreeModel* model = tree.Model();
    const QString files = data.filePath(QStringLiteral("Trash/files"));
    auto trash = [&] { return const_cast<TKRShellFolder*>(TopNode(model, files)); };
    ASSERT_NE(nullptr, trash());
    EXPECT_TRUE(trash()->Trash);
    model->Populate(trash());
    ASSERT_TRUE(WaitUntil([&] { return trash() && trash()->Listed; }));
    auto shown = [&] {
        QStringList out;
        for (const auto& k : trash()->Children)
            out << k->DisplayName + u'=' + k->Path.mid(files.size() + 1);
        return out;
    };
    // Sorted by the names shown; each node still leads to the entry itself.
    EXPECT_EQ((QStringList{QStringLiteral("Alpha=Orig"), QStringLiteral("lost=lost"), QStringLiteral("Zeta Orig=Orig_1")}), shown());
    // The folders inside an entry have their own names.
    TKRShellFolder* zeta = trash()->Children[2].get();
    model->Populate(zeta);
    ASSERT_TRUE(WaitUntil([&] { return zeta->Listed; }));
    ASSERT_EQ(1u, zeta->Children.size());
    EXPECT_EQ(QStringLiteral("inner"), zeta->Children[0]->DisplayName);

    // Read again after an entry came and one went: the new one too under its original name.
    data.createDir(QStringLiteral("Trash/files/Orig_2"));
    data.createFileWithContent(QStringLiteral("Trash/info/Orig_2.trashinfo"), "[Trash Info]\nPath=/home/u/Beta\nDeletionDate=2024-01-02T03:04:05\n");
    ASSERT_TRUE(QDir(data.filePath(QStringLiteral("Trash/files/lost"))).removeRecursively());
    model->Refresh(trash());
    EXPECT_TRUE(WaitUntil([&] {
        return shown() == QStringList({QStringLiteral("Alpha=Orig"), QStringLiteral("Beta=Orig_2"), QStringLiteral("Zeta Orig=Orig_1")});
    })) << shown().join(u' ').toStdString();
}

// Every item of the namespace has the detail columns name, size, type and modified: the trash
// and its entries (under the names they had), a folder, a file, and the virtual items.
TEST(ShellFolderItems, ItemsHaveTheDetailColumnsNameSizeTypeAndModified)
{
    TestDir data;
    data.createDir(QStringLiteral("Trash/files/Orig_1"));
    data.createFileWithContent(QStringLiteral("Trash/info/Orig_1.trashinfo"), "[Trash Info]\nPath=/home/u/Old\nDeletionDate=2024-01-02T03:04:05\n");
    const QString file = data.createFileWithContent(QStringLiteral("notes.txt"), "abc");
    const QDateTime when(QDate(2023, 5, 6), QTime(7, 8));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    EnvGuard d("XDG_DATA_HOME", data.path().toLocal8Bit());
    EXPECT_EQ((QStringList{QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"), QStringLiteral("Modified")}),
              TKRShellTreeModel::DetailColumns());
    const QMimeDatabase mimes;
    const QString folderType = mimes.mimeTypeForName(QStringLiteral("inode/directory")).comment();
    ASSERT_FALSE(folderType.isEmpty());
    auto timeOf = [](const QString& path) {
        return QLocale::system().toString(QFileInfo(path).lastModified(), QLocale::ShortFormat);
    };
    EXPECT_EQ((QStringList{QStringLiteral("notes"), QStringLiteral("3"), mimes.mimeTypeForName(QStringLiteral("text/plain")).comment(),
                           QLocale::system().toString(when, QLocale::ShortFormat)}),
              TKRShellTreeModel::ReadDetails(file, QStringLiteral("notes")));
    EXPECT_EQ((QStringList{QStringLiteral("gone"), QString(), QString(), QString()}),
              TKRShellTreeModel::ReadDetails(data.filePath(QStringLiteral("gone")), QStringLiteral("gone")));

    TKRShellTreeModel model;
    const QString files = data.filePath(QStringLiteral("Trash/files"));
    auto* trash = const_cast<TKRShellFolder*>(TopNode(&model, files));
    ASSERT_NE(nullptr, trash);
    QList<TKRShellFolder*> loaded;
    QObject::connect(&model, &TKRShellTreeModel::DetailsLoaded, [&](TKRShellFolder* f) { loaded << f; });
    model.LoadColumnDetails(trash);
    ASSERT_TRUE(WaitUntil([&] { return loaded.contains(trash); }));
    EXPECT_EQ((QStringList{QStringLiteral("Trash"), QStringLiteral("-1"), folderType, timeOf(files)}), trash->Details);
    model.Populate(trash);
    ASSERT_TRUE(WaitUntil([&] { return trash->Listed; }));
    ASSERT_EQ(1u, trash->Children.size());
    TKRShellFolder* entry = trash->Children[0].get();
    model.LoadColumnDetails(entry);
    ASSERT_TRUE(WaitUntil([&] { return loaded.contains(entry); }));
    EXPECT_EQ((QStringList{QStringLiteral("Old"), QStringLiteral("-1"), folderType, timeOf(entry->Path)}), entry->Details);
    EXPECT_EQ(QStringLiteral("Old"), entry->GetDetails(1));
    EXPECT_EQ(QString(), entry->GetDetails(5));
    // The virtual items have their names; an item's texts are gathered once.
    for (const auto& top : model.Root()->Children)
        if (top->Kind == TKRShellFolder::skComputer) {
            model.LoadColumnDetails(top.get());
            EXPECT_EQ((QStringList{QStringLiteral("Computer"), QString(), QString(), QString()}), top->Details);
        }
    model.LoadColumnDetails(model.Root());
    EXPECT_EQ(QStringLiteral("Desktop"), model.Root()->GetDetails(1));
    const int count = int(loaded.size());
    trash->SetDetails(4, QStringLiteral("kept"));
    model.LoadColumnDetails(trash);
    EXPECT_EQ(count, loaded.size());
    EXPECT_EQ(QStringLiteral("kept"), trash->GetDetails(4));
    // Texts are replaced in the columns there are and added after the last one only.
    trash->SetDetails(5, QStringLiteral("fifth"));
    trash->SetDetails(7, QStringLiteral("seventh"));
    trash->SetDetails(0, QStringLiteral("none"));
    EXPECT_EQ((QStringList{QStringLiteral("Trash"), QStringLiteral("-1"), folderType, QStringLiteral("kept"), QStringLiteral("fifth")}),
              trash->Details);
}

} // namespace
