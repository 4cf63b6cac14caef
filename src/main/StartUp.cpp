#include "main/StartUp.h"
#include "platform/LazyLibrary.h"

#include "platform/Win32.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fontconfig/fontconfig.h>
#include <thread>

namespace {

QString stripQuotes(QString v)
{
    if (v.startsWith(u'"'))
        v.remove(0, 1);
    if (v.endsWith(u'"'))
        v.chop(1);
    return v;
}

QString resolve(const QString& base, const QString& value)
{
    if (value.isEmpty())
        return value;
    return QDir::cleanPath(QDir::isAbsolutePath(value) ? value : QDir(base).filePath(value));
}

bool dirExists(const QString& p) { return !p.isEmpty() && QFileInfo(p).isDir(); }

} // namespace

TCommandLineOptions ParseCommandLine(const QStringList& args, const QString& baseDir,
                                     const std::function<bool(const QString&)>& exists)
{
    TCommandLineOptions o;
    for (const QString& arg : args) {
        const qsizetype colon = arg.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = arg.left(colon).toLower();
        const QString value = arg.mid(colon + 1);
        if (name == u"/dir" || name == u"/dir1" || name == u"/dir2") {
            const QString dir = resolve(baseDir, stripQuotes(value));
            const QString kept = (!dir.isEmpty() && exists(dir)) ? dir : QString();
            (name == u"/dir2" ? o.Dir2 : o.Dir1) = kept;
        } else if (name == u"/userdir") {
            o.UserDir = value;
            o.HasUserDir = true;
        } else if (name == u"/pane") {
            const QString v = value.toLower();
            if (v == u"single")
                o.PaneMode = qpmSingle;
            else if (v == u"dual")
                o.PaneMode = qpmDual;
        }
    }
    return o;
}

void PrepareBeforeApplication()
{
    platform::PinTimeZone(); // before the first thread
    // The toolkit's font database starts from the same configuration, made once per process.
    std::thread([] { FcInit(); }).detach();
}

QString FindProgramDir(const QString& exeDir)
{
    if (QFileInfo(QDir(exeDir).filePath("default")).isDir())
        return QDir::cleanPath(exeDir);
    const QString installed = QDir::cleanPath(exeDir + "/../share/korvandel");
    if (QFileInfo(installed).isDir())
        return installed;
    return QDir::cleanPath(exeDir);
}

TUserDirChoice ChooseUserDataDir(const TCommandLineOptions& options, const QString& programDir,
                                 const QString& appDataDir)
{
    TUserDirChoice c;
    if (options.HasUserDir) {
        c.Dir = resolve(programDir, options.UserDir);
        if (!dirExists(c.Dir)) {
            c.Quit = true;
            c.ErrorText = QStringLiteral("\"%1\"\n%2").arg(c.Dir, Win32ErrorText(ERROR_PATH_NOT_FOUND));
        }
        // A folder of the user's choice starts as the usual one does: what it lacks of the
        // shipped toolbar, colours, function keys and tree exclusions is copied in.
        c.CopyTemplates = !c.Quit;
        return c;
    }
    const QString beside = QDir(programDir).filePath("userdata");
    const QString appData = appDataDir.isEmpty() ? QString() : QDir(appDataDir).filePath("Korvandel");
    if (dirExists(beside)) {
        c.Dir = beside;
        c.CopyTemplates = true;
    } else if (dirExists(appData)) {
        c.Dir = appData;
    } else if (QDir().mkdir(beside)) {
        c.Dir = beside;
        c.CopyTemplates = true;
    } else if (!appData.isEmpty() && QDir().mkpath(appData)) {
        c.Dir = appData;
        c.CopyTemplates = true;
    } else {
        c.Dir = beside; // start-up goes on; loading finds nothing and defaults apply
    }
    return c;
}

QString UserAppDataDir()
{
    QString dir = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        dir = QDir::homePath() + "/.config";
    return dir;
}

void CopyDefaultUserFiles(const QString& sourceDir, const QString& targetDir)
{
    for (const char* name : {"korvandel.col", "korvandel.ini", "toolbar.xml", "treeexcludes.ini"}) {
        const QString target = QDir(targetDir).filePath(name);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        // A template from a read-only program folder keeps its mode on copy; the user's copy
        // must be writable or every later save of it fails.
        if (QFile::copy(QDir(sourceDir).filePath(name), target))
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

std::unique_ptr<QLockFile> AcquireSingleInstanceLock()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    auto lock = std::make_unique<QLockFile>(QDir(dir).filePath("korvandel-V.lock"));
    lock->setStaleLockTime(0); // a lock left by a crashed instance is taken over by its dead pid
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}
