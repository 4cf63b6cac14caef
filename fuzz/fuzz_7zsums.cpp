// The header of a 7z, packed or not, read for its files' CRCs.  The CRC that the signature
// header gives for the header is made right where the header lies within the input, so that
// the reader gets past it.  The input is cut into volumes (one to three, by its length).  Each
// name's records come in the order of the files.
#include "FuzzSupport.h"

#include "archive/ArchiveChecks.h"

#include <QtEndian>

#include <zlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray input = fuzz::Bytes(data, size);
    if (input.size() >= 32) {
        const quint64 offset = qFromLittleEndian<quint64>(input.constData() + 12), length = qFromLittleEndian<quint64>(input.constData() + 20);
        const quint64 after = quint64(input.size()) - 32;
        if (offset <= after && length <= after - offset)
            qToLittleEndian<quint32>(quint32(::crc32_z(0, reinterpret_cast<const Bytef*>(input.constData()) + 32 + offset, size_t(length))),
                                     input.data() + 28);
    }
    // Cut into one to three volumes of like size, as the input's length has it.
    const qsizetype volumes = 1 + input.size() % 3, cut = (input.size() + volumes - 1) / volumes;
    QStringList parts;
    for (qsizetype i = 0; i < volumes; ++i) {
        const QByteArray part = input.mid(i * cut, cut);
        parts << fuzz::WriteInput(QStringLiteral("a.7z.%1").arg(i + 1), reinterpret_cast<const uint8_t*>(part.constData()), size_t(part.size()));
    }
    const archivesums::StoredChecks stored = archivesums::Read7zChecks(parts);
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (it->empty())
            __builtin_trap();
        for (size_t i = 1; i < it->size(); ++i)
            if ((*it)[i - 1].order >= (*it)[i].order)
                __builtin_trap();
    }
    return 0;
}
