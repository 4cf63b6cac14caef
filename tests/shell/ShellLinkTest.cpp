/*
 * Tests shortcuts, which are symbolic links on disk named after their target plus ".lnk".
 * CreateShortcut makes one in a given folder and returns 0 or an error code, and GetShortcutTarget
 * reads the target back and fills in a record about it. The tests work in a temporary folder and
 * check the disk as well as the return values.
 */
#include "shell/KRShellLink.h"

#include "TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

TEST(ShellLinkTest, CreatesALinkNamedAfterTheTarget)
{
    TestDir dir;
    const QString target = dir.createFile("tools/edit.exe", 10);
    const QString links = dir.createDir("links");
    EXPECT_EQ(CreateShortcut(target, links), 0u);
    const QFileInfo link(links + "/edit.exe.lnk");
    ASSERT_TRUE(link.isSymLink());
    EXPECT_EQ(link.symLinkTarget(), target);

    const QString folder = dir.createDir("docs");
    EXPECT_EQ(CreateShortcut(folder + "/", links), 0u); // a folder target: its name plus ".lnk"
    EXPECT_TRUE(QFileInfo(links + "/docs.lnk").isSymLink());
}

TEST(ShellLinkTest, CreateFailuresWriteNothing)
{
    TestDir dir;
    const QString target = dir.createFile("a.txt", 1);
    const QString links = dir.createDir("links");
    const QString existing = dir.createFileWithContent("links/a.txt.lnk", "keep me");
    struct Case {
        QString target, folder;
        DWORD expected;
    };
    // The target must be an absolute path, and it must have a last component to name the link
    // after, which "/" lacks.
    const Case cases[] = {
        {target, links, ERROR_ALREADY_EXISTS},         // an existing file of that name is never replaced
        {target, dir.filePath("missing"), ERROR_PATH_NOT_FOUND},
        {"relative/a.txt", links, ERROR_INVALID_PARAMETER},
        {"", links, ERROR_INVALID_PARAMETER},
        {"/", links, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        const DWORD r = CreateShortcut(c.target, c.folder);
        // Either code is accepted for a folder that does not exist, as both tell the caller that
        // the place is not there.
        if (c.expected == ERROR_PATH_NOT_FOUND)
            EXPECT_TRUE(r == ERROR_PATH_NOT_FOUND || r == ERROR_FILE_NOT_FOUND) << r;
        else
            EXPECT_EQ(r, c.expected) << c.target.toStdString();
    }
    EXPECT_EQ(dir.readFile("links/a.txt.lnk"), "keep me");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

TEST(ShellLinkTest, ResolvesTargetsAndTheirKind)
{
    TestDir dir;
    const QString folder = dir.createDir("photos");
    const QString file = dir.createFile("notes.txt", 123);
    const QString links = dir.createDir("links");
    ASSERT_EQ(CreateShortcut(folder, links), 0u);
    ASSERT_EQ(CreateShortcut(file, links), 0u);
    // The link text is relative and counts from the link's own folder, so "../notes.txt" seen from
    // links leads to the file next to that folder.
    dir.createSymlink("links/relative", "../notes.txt");

    TKRLinkTargetData data;
    EXPECT_EQ(GetShortcutTarget(links + "/photos.lnk", &data), folder);
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(data.cFileName, "photos");

    EXPECT_EQ(GetShortcutTarget(links + "/notes.txt.lnk", &data), file);
    // The record still holds the folder's data from the first lookup, so this also checks that the
    // directory bit is cleared.
    EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(data.nFileSize, 123u);

    EXPECT_EQ(GetShortcutTarget(links + "/relative", &data), file);
}

TEST(ShellLinkTest, NoTargetForPlainFilesMissingFilesAndDanglingLinks)
{
    TestDir dir;
    const QString plain = dir.createFile("plain.lnk", 5);
    const QString gone = dir.createFile("gone.txt", 1);
    ASSERT_EQ(CreateShortcut(gone, dir.path()), 0u);
    // The target had to exist while the link was made; removing it now leaves the link dangling.
    ASSERT_TRUE(QFile::remove(gone));
    for (const QString& path : {plain, dir.filePath("gone.txt.lnk"), dir.filePath("nothing.lnk")}) {
        TKRLinkTargetData data;
        // A marker value, so that a write on the failure path would show.
        data.dwFileAttributes = 0x1234;
        EXPECT_EQ(GetShortcutTarget(path, &data), "") << path.toStdString();
        EXPECT_EQ(data.dwFileAttributes, 0x1234u); // left as the caller filled it
    }
}
