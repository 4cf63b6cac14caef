/*
 * Runs a helper program as a child process that serves the mount, and steers it through a flag
 * file whose path is the helper's first argument: hold() creates the file, release() removes it.
 * The constructor forks the helper and polls until the mount shows up; each way it can fail leaves
 * a reason text and m_pid at 0. The destructor lifts the hold, detaches the mount and then ends
 * and reaps the child.
 */
#include "HangFs.h"

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray native(const QString& p) { return QFile::encodeName(p); }

// Beside the mount point and not below it, so that setting or clearing the flag never has to go
// through the mount that may be held.
QString flagOf(const QTemporaryDir& root) { return root.path() + QStringLiteral("/hold"); }

} // namespace

HangFs::HangFs() : m_root(QDir::tempPath() + "/korv-hangfs-XXXXXX")
{
    const QByteArray program = KORV_HANGFS;
    if (program.isEmpty()) {
        m_reason = QStringLiteral("built without libfuse3 (scripts/setup installs libfuse3-dev)");
        return;
    }
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("needs root to mount a FUSE file system");
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_reason = QStringLiteral("/dev/fuse is not available");
        return;
    }
    if (!m_root.isValid() || !QDir(m_root.path()).mkdir(QStringLiteral("mnt"))) {
        m_reason = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray flag = native(flagOf(m_root));
    const QByteArray mount = native(path());
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Gone with the test, whatever way it ends; and holding none of its output pipes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execl(program.constData(), program.constData(), flag.constData(), mount.constData(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0) {
        m_reason = QStringLiteral("cannot start the file system");
        return;
    }
    // Set before the mount is known to be up; both failure paths below put it back to 0, because
    // isMounted() and the destructor go by it alone.
    m_pid = pid;
    // Mounted once the mount point's device is no longer its parent's.
    struct stat parent{}, self{};
    ::stat(native(m_root.path()).constData(), &parent);
    QElapsedTimer waited;
    waited.start();
    bool up = false;
    while (waited.elapsed() < kEventWaitMs) {
        if (::stat(mount.constData(), &self) == 0 && self.st_dev != parent.st_dev) {
            up = true;
            break;
        }
        // WNOHANG gives 0 while the helper still runs. Its pid here means it has ended and been
        // reaped, so there is nothing left to kill; a failed exec shows up as exit 127.
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            m_pid = 0;
            m_reason = QStringLiteral("the FUSE file system did not start (exit %1)").arg(WEXITSTATUS(status));
            return;
        }
        QThread::msleep(10);
    }
    if (!up) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        m_pid = 0;
        m_reason = QStringLiteral("the FUSE file system was not mounted in time");
    }
}

void HangFs::hold()
{
    QFile f(flagOf(m_root));
    f.open(QIODevice::WriteOnly);
}

void HangFs::release() { QFile::remove(flagOf(m_root)); }

HangFs::~HangFs()
{
    release();
    // The mount is detached before m_root is destroyed, which happens after this body, so the
    // removal of the temporary folder does not walk into the mount.
    if (m_pid <= 0)
        return;
    ::umount2(native(path()).constData(), MNT_DETACH);
    ::kill(pid_t(m_pid), SIGTERM);
    QElapsedTimer waited;
    waited.start();
    while (::waitpid(pid_t(m_pid), nullptr, WNOHANG) == 0) {
        if (waited.elapsed() > kEventWaitMs) {
            ::kill(pid_t(m_pid), SIGKILL);
            ::waitpid(pid_t(m_pid), nullptr, 0);
            break;
        }
        QThread::msleep(10);
    }
}
