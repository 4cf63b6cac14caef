/*
 * Checks the table of internal commands in both directions, name to id and id to name, and the
 * captions shown for them. Captions depend on the global language manager, so that test starts
 * without one, installs its own and takes it away again.
 */
#include "settings/InternalCommand.h"
#include "shell/LangManager.h"

#include "TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

TEST(InternalCommandTest, NamesToIds)
{
    struct Case {
        const char* name;
        int id;
    };
    // Only case is ignored: a parameter, a prefix or a leading space makes the name unknown, and
    // unknown names share id 0 with None.
    const Case cases[] = {
        {"copyto", 3}, {"COPYTO", 3}, {"CopyTo", 3}, {"None", 0}, {"", 0}, {"NoSuchCommand", 0},
        {"CopyTo:/tmp", 0}, {"#CopyTo", 0}, {" CopyTo", 0}, {"selectcurrandmove", 41},
        {"FTPSiteManager", 44}, {"JoinFiles", 59},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InternalCommandIndex(c.name), c.id) << c.name;
}

TEST(InternalCommandTest, EveryIdRoundTripsAndOutOfRangeIdsHaveNoName)
{
    // This also proves the names distinct, as a duplicate would return the same id twice.
    for (int id = 0; id < InternalCommandCount; ++id)
        EXPECT_EQ(InternalCommandIndex(InternalCommandName(id)), id) << id;
    EXPECT_EQ(InternalCommandName(0), "None");
    EXPECT_EQ(InternalCommandName(59), "JoinFiles");
    EXPECT_EQ(InternalCommandName(60), "");
    EXPECT_EQ(InternalCommandName(-1), "");
}

TEST(InternalCommandTest, CaptionsComeFromTheLanguageFile)
{
    ASSERT_EQ(GlobalLangManager, nullptr);
    EXPECT_EQ(InternalCommandCaption("Refresh"), "Refresh");
    EXPECT_EQ(InternalCommandCaption("refresh"), "refresh"); // the name as passed is the default

    const QLocale saved;
    QLocale::setDefault(QLocale("tr_TR")); // upper-casing of the key must not follow the locale
    TestDir dir;
    dir.createFileWithContent("en-US.lang", "FUNC_REFRESH=Reload\nFUNC_OPENWITHPARAM=Open with...\n");
    TKRLangManager m(dir.path(), 1033);
    GlobalLangManager = &m;
    EXPECT_EQ(InternalCommandCaption("Refresh"), "Reload");
    EXPECT_EQ(InternalCommandCaption("openwithparam"), "Open with...");
    EXPECT_EQ(InternalCommandCaption("CopyTo"), "CopyTo");
    // The manager is a local, so the global pointer must be cleared before it goes out of scope.
    GlobalLangManager = nullptr;
    QLocale::setDefault(saved);
}
