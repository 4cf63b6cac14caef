// Facts about a mounted volume: its label, a serial number in the eight-hex-digit form the tree
// caches are named by, and its sizes. Blocking: each call touches the volume (statvfs) or the
// device links; a dead network mount may make statvfs wait.
#pragma once

#include "platform/MountTable.h"

#include <QString>
#include <cstdint>

namespace platform {

// The file-system label of the mount's device from <DevDiskRoot>/by-label ("\x20" escapes
// decoded); empty when the device has none.
QString VolumeLabel(const MountEntry& e, const MountEnv& env);
// The file-system UUID of the mount's device from <DevDiskRoot>/by-uuid; empty when none.
QString VolumeUuid(const MountEntry& e, const MountEnv& env);
// Eight upper-case hex digits: taken from the UUID ("1A2B-3C4D" of FAT as it stands, the low half
// of NTFS's 16 digits, else the first 8 hex digits), else from statvfs' f_fsid, else from the
// mount point's device number; empty when the mount point cannot be read at all.
QString VolumeSerial(const MountEntry& e, const MountEnv& env);
// The eight digits for a UUID text, or "" when it holds fewer than eight hex digits.
QString SerialFromUuid(const QString& uuid);

struct VolumeSpace {
    std::uint64_t Total = 0; // f_blocks * f_frsize
    std::uint64_t Free = 0;  // f_bavail * f_frsize: what the calling user may still write
};
// statvfs of any path on the volume; false when it fails (outputs untouched).
bool ReadVolumeSpace(const QString& path, VolumeSpace& out);

} // namespace platform
