/*
 * Both constructors end in mount(), which sets either m_mounted or a reason text, so a failure
 * reaches the test through skipReason() and not as an exception. The destructor body detaches the
 * mount before the temporary folder is removed.
 */
#include "TmpfsMount.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

TmpfsMount::TmpfsMount(const QString& options)
    : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + "/korv-tmpfs-XXXXXX"))
{
    mount(options);
}

TmpfsMount::TmpfsMount(const QString& options, const QString& at) : m_at(at)
{
    mount(options);
}

void TmpfsMount::mount(const QString& options)
{
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("needs root to mount a tmpfs");
        return;
    }
    // A folder named by the test is not checked here; if it is missing, the mount call fails and
    // gives the reason.
    if (m_dir && !m_dir->isValid()) {
        m_reason = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray p = QFile::encodeName(path());
    if (::mount("tmpfs", p.constData(), "tmpfs", 0, options.toLatin1().constData()) != 0) {
        m_reason = QStringLiteral("mount failed: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

bool TmpfsMount::remountReadOnly()
{
    return m_mounted
        && ::mount("tmpfs", QFile::encodeName(path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

TmpfsMount::~TmpfsMount()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}
