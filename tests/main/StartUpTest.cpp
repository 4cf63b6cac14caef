#include "main/StartUp.h"
#include "modules/ModuleApi.h"
#include "platform/LazyLibrary.h"
#include "platform/Win32.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
bool isDir(const QString& p) { return QFileInfo(p).isDir(); }
}

TEST(StartUpCommandLine, OptionTable)
{
    TestDir t;
    const QString a = t.createDir("a b");
    const QString b = t.createDir("second");
    struct Case {
        QStringList args;
        QString dir1, dir2, userDir;
        bool hasUserDir;
        TPaneModeOption pane;
    } cases[] = {
        {{"/dir:" + a}, a, {}, {}, false, qpmNone},
        {{"/DIR1:\"" + a + "\""}, a, {}, {}, false, qpmNone},                 // quotes and case
        {{"/dir:" + t.filePath("missing")}, {}, {}, {}, false, qpmNone},     // missing folder ignored
        {{"/dir:" + a, "/dir2:" + b}, a, b, {}, false, qpmNone},
        {{"/dir:" + a, "/dir:" + b}, b, {}, {}, false, qpmNone},             // later replaces earlier
        {{"/pane:Single"}, {}, {}, {}, false, qpmSingle},
        {{"/pane:dual", "/pane:sideways"}, {}, {}, {}, false, qpmDual},      // bad value ignored
        {{"/userdir:my data"}, {}, {}, "my data", true, qpmNone},
        {{"nodash", "--weird", "/unknown:x", ":"}, {}, {}, {}, false, qpmNone},
        {{"/dir:second"}, b, {}, {}, false, qpmNone},                        // relative to the base
    };
    for (const Case& c : cases) {
        const TCommandLineOptions o = ParseCommandLine(c.args, t.path(), isDir);
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(o.Dir1, c.dir1);
        EXPECT_EQ(o.Dir2, c.dir2);
        EXPECT_EQ(o.UserDir, c.userDir);
        EXPECT_EQ(o.HasUserDir, c.hasUserDir);
        EXPECT_EQ(o.PaneMode, c.pane);
    }
}

TEST(StartUpUserDir, MissingUserDirEndsStartUpAndWritesNothing)
{
    TestDir prog, appData;
    TCommandLineOptions o;
    o.HasUserDir = true;
    o.UserDir = "nowhere";
    const TUserDirChoice c = ChooseUserDataDir(o, prog.path(), appData.path());
    EXPECT_TRUE(c.Quit);
    EXPECT_EQ(c.ErrorText, "\"" + prog.filePath("nowhere") + "\"\n" + Win32ErrorText(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(QDir(prog.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_TRUE(QDir(appData.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(StartUpUserDir, ChoiceBranches)
{
    TCommandLineOptions none;
    {   // an existing userdir, absolute: it gets what it lacks of the templates, as "userdata" does
        TestDir prog, elsewhere;
        TCommandLineOptions o;
        o.HasUserDir = true;
        o.UserDir = elsewhere.path();
        const TUserDirChoice c = ChooseUserDataDir(o, prog.path(), {});
        EXPECT_FALSE(c.Quit);
        EXPECT_EQ(c.Dir, elsewhere.path());
        EXPECT_TRUE(c.CopyTemplates);
        o.UserDir = elsewhere.filePath("missing");
        EXPECT_FALSE(ChooseUserDataDir(o, prog.path(), {}).CopyTemplates);
    }
    {   // "userdata" beside the program wins and gets the templates
        TestDir prog, appData;
        prog.createDir("userdata");
        appData.createDir("Korvandel");
        const TUserDirChoice c = ChooseUserDataDir(none, prog.path(), appData.path());
        EXPECT_EQ(c.Dir, prog.filePath("userdata"));
        EXPECT_TRUE(c.CopyTemplates);
    }
    {   // else an existing application-data folder, nothing copied
        TestDir prog, appData;
        appData.createDir("Korvandel");
        const TUserDirChoice c = ChooseUserDataDir(none, prog.path(), appData.path());
        EXPECT_EQ(c.Dir, appData.filePath("Korvandel"));
        EXPECT_FALSE(c.CopyTemplates);
        EXPECT_FALSE(isDir(prog.filePath("userdata")));
    }
    {   // else "userdata" is created beside the program
        TestDir prog, appData;
        const TUserDirChoice c = ChooseUserDataDir(none, prog.path(), appData.path());
        EXPECT_EQ(c.Dir, prog.filePath("userdata"));
        EXPECT_TRUE(isDir(c.Dir));
        EXPECT_TRUE(c.CopyTemplates);
        EXPECT_FALSE(isDir(appData.filePath("Korvandel")));
    }
    {   // a program folder where nothing can be created: the application-data folder is made
        TestDir prog, appData;
        prog.createFileWithContent("userdata", "a file where the folder would go");
        const TUserDirChoice c = ChooseUserDataDir(none, prog.path(), appData.path());
        EXPECT_EQ(c.Dir, appData.filePath("Korvandel"));
        EXPECT_TRUE(isDir(c.Dir));
        EXPECT_TRUE(c.CopyTemplates);
    }
}

TEST(StartUpUserDir, TemplatesAreCopiedOnlyWhenMissing)
{
    TestDir src, dst;
    for (const char* n : {"korvandel.col", "korvandel.ini", "toolbar.xml", "treeexcludes.ini", "other.txt"})
        src.createFileWithContent(n, QByteArray("template ") + n);
    QFile::setPermissions(src.filePath("toolbar.xml"), QFileDevice::ReadOwner);
    dst.createFileWithContent("korvandel.ini", "user's own");
    CopyDefaultUserFiles(src.path(), dst.path());
    EXPECT_EQ(dst.readFile("korvandel.ini"), QByteArray("user's own"));
    EXPECT_EQ(dst.readFile("toolbar.xml"), QByteArray("template toolbar.xml"));
    EXPECT_TRUE(QFile::permissions(dst.filePath("toolbar.xml")) & QFileDevice::WriteOwner);
    EXPECT_EQ(dst.readFile("treeexcludes.ini"), QByteArray("template treeexcludes.ini"));
    EXPECT_FALSE(QFileInfo::exists(dst.filePath("other.txt")));
    CopyDefaultUserFiles(dst.filePath("missing"), dst.path()); // missing source: silently nothing
}

TEST(StartUpProgramDir, BuildTreeAndInstalledLayout)
{
    TestDir t;
    t.createDir("bin/default");
    EXPECT_EQ(FindProgramDir(t.filePath("bin")), t.filePath("bin"));
    t.createDir("prefix/bin");
    t.createDir("prefix/share/korvandel/default");
    EXPECT_EQ(FindProgramDir(t.filePath("prefix/bin")), t.filePath("prefix/share/korvandel"));
}

TEST(StartUpSingleInstance, SecondLockIsRefusedWhileTheFirstIsHeld)
{
    auto first = AcquireSingleInstanceLock();
    ASSERT_TRUE(first);
    EXPECT_FALSE(AcquireSingleInstanceLock());
    first.reset();
    EXPECT_TRUE(AcquireSingleInstanceLock());
}

TEST(StartUpUserDir, CompanionFileIsTheUsersOrElseTheShippedDefault)
{
    TestDir t;
    t.createFileWithContent("prog/default/toolbar.xml", "shipped");
    t.createFileWithContent("user/korvandel.col", "user's");
    t.createFileWithContent("user/broken.xml", "");
    QFile::setPermissions(t.filePath("user/broken.xml"), QFileDevice::Permissions());
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"toolbar.xml", "prog/default/toolbar.xml"},
        {"korvandel.col", "user/korvandel.col"},
        // A file the user has but cannot read stays the user's, so that its fault is shown.
        {"broken.xml", "user/broken.xml"},
        {"treeexcludes.ini", "prog/default/treeexcludes.ini"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompanionFile(t.filePath("user"), t.filePath("prog"), c.name), t.filePath(c.expected)) << c.name;
}

namespace {

// What was wrong with the program's modules on their first ask (empty: nothing).
std::string FirstModuleAsks()
{
    std::string failures;
    const struct {
        const char* module;
        const char* function;
        const char* library; // what only the module brings
    } modules[] = {{kHttpModule, kHttpGetName, "libQt6Network.so"},
                   {kKeychainModule, kKeychainRunName, "libqt6keychain.so"}};
    for (const auto& m : modules) {
        if (LibraryLoaded(m.library))
            failures += std::string(m.library) + " is loaded before its module is asked for\n";
        QString error;
        if (!platform::ProgramModuleFunction(m.module, m.function, &error))
            failures += error.toStdString() + "\n";
        if (!LibraryLoaded(m.library))
            failures += std::string(m.library) + " is not loaded with its module\n";
    }
    return failures;
}

} // namespace

// The program's own modules keep Qt Network (with the Kerberos and proxy libraries behind it)
// and QtKeychain out of every start: they are mapped when a module is first asked for, and the
// module's function is then there.  Run in a fresh process of the window's tests, which hold the
// update check and the FTP sites' password store, before anything asked for them.
TEST(StartUpDeathTest, TheProgramsModulesAreOpenedOnFirstUse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failures = FirstModuleAsks();
            std::fputs(failures.c_str(), stderr);
            std::_Exit(failures.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
