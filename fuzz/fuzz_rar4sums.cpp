// The file headers of a RAR 1.5-4.x set, read for their CRCs.  The input is a list of blocks,
// each a length byte, the header from its type on (its size field is set to fit), and a byte
// giving how much of what follows is the block's data; the header CRCs are made right, so that
// the reader gets past them.  The first byte gives the number of volumes (one to three): an end
// block goes on in the next.  No record holds another name than the library would give (its
// '\\' made '/'), and each name's records come in the order of their headers.
#include "FuzzSupport.h"

#include "archive/ArchiveChecks.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int volumes = 1 + data[0] % 3;
    std::vector<QByteArray> files(size_t(volumes), QByteArray("Rar!\x1A\x07\x00", 7));
    size_t at = 1, volume = 0;
    while (at < size) {
        const size_t asked = data[at++];
        const size_t length = std::min<size_t>(asked, size - at);
        QByteArray h = fuzz::Bytes(data + at, length);
        at += length;
        if (h.size() >= 5)
            qToLittleEndian<quint16>(quint16(2 + h.size()), h.data() + 3);
        const quint16 crc = quint16(::crc32_z(0, reinterpret_cast<const Bytef*>(h.constData()), size_t(h.size())));
        QByteArray& file = files[volume];
        file.append(char(crc & 0xFF)).append(char(crc >> 8)).append(h);
        if (at < size) {
            const size_t more = data[at++];
            const size_t n = std::min<size_t>(more, size - at);
            file.append(fuzz::Bytes(data + at, n));
            at += n;
        }
        if (h.startsWith('\x7B') && volume + 1 < files.size())
            ++volume;
    }
    QStringList parts;
    for (size_t i = 0; i < files.size(); ++i)
        parts << fuzz::WriteInput(QStringLiteral("set.part%1.rar").arg(i + 1), reinterpret_cast<const uint8_t*>(files[i].constData()),
                                  size_t(files[i].size()));
    const archivesums::StoredChecks stored = archivesums::ReadRar4Checks(parts);
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (it.key().contains('\\') || it->empty())
            __builtin_trap();
        for (size_t i = 1; i < it->size(); ++i)
            if ((*it)[i - 1].order >= (*it)[i].order)
                __builtin_trap();
    }
    return 0;
}
