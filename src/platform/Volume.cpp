#include "platform/Volume.h"
#include "platform/NameCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// udev writes unsafe characters of labels as "\xHH".
QString DecodeUdevName(const QString& name)
{
    QByteArray raw = platform::EncodeName(name);
    QByteArray out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
            bool ok = false;
            const int v = raw.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(raw[i]);
    }
    return platform::DecodeName(out);
}

// The name of the link in <DevDiskRoot>/<kind> that leads to the mount's device: the same device
// number, or the same file once both are resolved (btrfs reports an anonymous device number).
QString FindDeviceLink(const MountEntry& e, const MountEnv& env, const char* kind)
{
    const QString source = e.Source.startsWith(QLatin1Char('/')) ? QFileInfo(e.Source).canonicalFilePath() : QString();
    // Neither a device number nor a device path to match (RAM disks, most network mounts): no
    // link can name it, and a table of many mounts lists the folder for none of them.
    if (e.Major == 0 && source.isEmpty())
        return QString();
    const QDir dir(env.DevDiskRoot + QLatin1Char('/') + QLatin1String(kind));
    if (!dir.exists())
        return QString();
    const dev_t want = makedev(e.Major, e.Minor);
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString link = dir.filePath(name);
        struct stat st {};
        if (e.Major != 0 && ::stat(platform::EncodeName(link).constData(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == want)
            return name;
        if (!source.isEmpty() && QFileInfo(link).canonicalFilePath() == source)
            return name;
    }
    return QString();
}

} // namespace

QString VolumeLabel(const MountEntry& e, const MountEnv& env)
{
    return DecodeUdevName(FindDeviceLink(e, env, "by-label"));
}

QString VolumeUuid(const MountEntry& e, const MountEnv& env)
{
    return FindDeviceLink(e, env, "by-uuid");
}

QString SerialFromUuid(const QString& uuid)
{
    QString hex;
    for (QChar c : uuid)
        if (c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            hex += c.toUpper();
    if (hex.size() < 8)
        return QString();
    // An NTFS volume's 64-bit serial is shown by its low 32 bits.
    if (hex.size() == 16 && !uuid.contains(QLatin1Char('-')))
        return hex.right(8);
    return hex.left(8);
}

QString VolumeSerial(const MountEntry& e, const MountEnv& env)
{
    const QString fromUuid = SerialFromUuid(VolumeUuid(e, env));
    if (!fromUuid.isEmpty())
        return fromUuid;
    const QByteArray mp = platform::EncodeName(e.MountPoint);
    struct statvfs vfs {};
    if (::statvfs(mp.constData(), &vfs) != 0)
        return QString();
    std::uint64_t id = std::uint64_t(vfs.f_fsid);
    std::uint32_t serial = std::uint32_t(id ^ (id >> 32));
    if (serial == 0) {
        // tmpfs and some others report no id; their anonymous device number still tells them apart.
        struct stat st {};
        if (::stat(mp.constData(), &st) != 0)
            return QString();
        serial = std::uint32_t(major(st.st_dev)) << 20 | std::uint32_t(minor(st.st_dev) & 0xFFFFF);
    }
    return QStringLiteral("%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper();
}

bool ReadVolumeSpace(const QString& path, VolumeSpace& out)
{
    struct statvfs vfs {};
    if (::statvfs(platform::EncodeName(path).constData(), &vfs) != 0)
        return false;
    out.Total = std::uint64_t(vfs.f_blocks) * vfs.f_frsize;
    out.Free = std::uint64_t(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

} // namespace platform
