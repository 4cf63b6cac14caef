// Finding a folder's line among the lines of a tree-cache file.
#include "controls/KRTreeItems.h"

#include <gtest/gtest.h>

namespace {

// The lines of the cache file of a small tree: /mnt/d > (Data > (Music, Photos > 2020), Docs >
// Music, Zeta), with "a" and "A" side by side.
QStringList CacheLines()
{
    TKRTreeItems items;
    auto* root = new TKRTreeItem(&items);
    root->Name = QStringLiteral("/mnt/d/");
    items.InsertSibling(nullptr, root);
    TKRTreeItem* data = items.AddChildNamed(root, QStringLiteral("Data"));
    TKRTreeItem* docs = items.AddChildNamed(root, QStringLiteral("Docs"));
    items.AddChildNamed(root, QStringLiteral("Zeta"));
    items.AddChildNamed(root, QStringLiteral("a"));
    items.AddChildNamed(root, QStringLiteral("A"));
    items.AddChildNamed(data, QStringLiteral("Music"));
    items.AddChildNamed(items.AddChildNamed(data, QStringLiteral("Photos")), QStringLiteral("2020"));
    items.AddChildNamed(docs, QStringLiteral("Music"));
    const QByteArray bytes = items.SaveToData();
    QString text(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

TEST(TreeListManagerIndex, FindsTheLineOfAPathByItsLevelsOnly)
{
    TKRTreeListManager m;
    EXPECT_EQ(-1, m.IndexOfPath(QStringLiteral("/mnt/d/Data"))); // no lines
    m.Lines = CacheLines();
    ASSERT_GE(m.Lines.size(), 10);
    auto lineOf = [&](const char* path) {
        const int i = m.IndexOfPath(QString::fromUtf8(path));
        return i < 0 ? QStringLiteral("none") : m.Lines[i].mid(1);
    };
    EXPECT_EQ(0, m.IndexOfPath(QStringLiteral("/mnt/d")));
    EXPECT_EQ(0, m.IndexOfPath(QStringLiteral("/mnt/d/")));
    EXPECT_EQ(QStringLiteral(" 1Data"), lineOf("/mnt/d/Data"));
    EXPECT_EQ(QStringLiteral(" 32020"), lineOf("/mnt/d/Data/Photos/2020"));
    // The Music below Docs, not the one below Data met first.
    const int music = m.IndexOfPath(QStringLiteral("/mnt/d/Docs/Music"));
    ASSERT_GT(music, 0);
    EXPECT_GT(music, m.IndexOfPath(QStringLiteral("/mnt/d/Docs")));
    EXPECT_EQ(QStringLiteral(" 2Music"), m.Lines[music].mid(1));
    EXPECT_NE(music, m.IndexOfPath(QStringLiteral("/mnt/d/Data/Music")));
    // Names are exact: "a" and "A" are two folders.
    EXPECT_EQ(QStringLiteral(" 1a"), lineOf("/mnt/d/a"));
    EXPECT_EQ(QStringLiteral(" 1A"), lineOf("/mnt/d/A"));
    // Not there: a folder missing below a matched one (the walk ends with its subtree), a
    // deeper piece than the cache holds, another drive, an empty path.
    for (const char* missing : {"/mnt/d/Data/Nope", "/mnt/d/Data/Music/x", "/mnt/d/Photos", "/mnt/e/Data", "/mnt/dd"})
        EXPECT_EQ(QStringLiteral("none"), lineOf(missing)) << missing;
    EXPECT_EQ(-1, m.IndexOfPath(QString()));
}

} // namespace
