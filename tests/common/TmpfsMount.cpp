#include "TmpfsMount.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

TmpfsMount::TmpfsMount(const QString& options) : m_dir(QDir::tempPath() + "/korv-tmpfs-XXXXXX")
{
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("needs root to mount a tmpfs");
        return;
    }
    if (!m_dir.isValid()) {
        m_reason = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray p = QFile::encodeName(m_dir.path());
    if (::mount("tmpfs", p.constData(), "tmpfs", 0, options.toLatin1().constData()) != 0) {
        m_reason = QStringLiteral("mount failed: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

bool TmpfsMount::remountReadOnly()
{
    return m_mounted
        && ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

TmpfsMount::~TmpfsMount()
{
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}
