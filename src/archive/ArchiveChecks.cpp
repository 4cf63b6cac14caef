#include "archive/ArchiveChecks.h"

#include "platform/LazyLibrary.h"
#include "platform/NameCodec.h"

#include <QtEndian>

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace archivesums {

namespace {

// The files of an archive, one after the other as one run of bytes (a 7z split into volumes
// is cut at any byte), open for reading at offsets.
class PartFile {
public:
    explicit PartFile(const QString& path) : PartFile(QStringList{path}) {}
    explicit PartFile(const QStringList& paths)
    {
        for (const QString& path : paths) {
            const int fd = ::open(platform::EncodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                if (fd >= 0)
                    ::close(fd);
                break; // what follows a missing part is nowhere
            }
            parts.push_back({fd, size, st.st_size});
            size += st.st_size;
        }
    }
    ~PartFile()
    {
        for (const Part& p : parts)
            ::close(p.fd);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    // n bytes at `at`, or fewer where the file ends first; empty past its end or on an error.
    QByteArray read(qint64 at, qint64 n) const
    {
        QByteArray b;
        if (at < 0 || n <= 0 || at >= size)
            return b;
        b.resize(qsizetype(std::min(n, size - at)));
        qsizetype got = 0;
        for (const Part& p : parts) {
            if (got == b.size())
                break;
            if (at + got >= p.start + p.size)
                continue;
            const qint64 within = at + got - p.start;
            const size_t want = size_t(std::min<qint64>(b.size() - got, p.size - within));
            const ssize_t n = ::pread(p.fd, b.data() + got, want, off_t(within));
            if (n <= 0)
                break;
            got += n;
            if (size_t(n) != want)
                break;
        }
        b.resize(got);
        return b;
    }
    qint64 size = 0;

private:
    struct Part {
        int fd;
        qint64 start, size;
    };
    std::vector<Part> parts;
};

// Reads the fields of a header in its bytes; past their end, `ok` turns false and every field
// reads 0.
struct FieldReader {
    const QByteArray& b;
    qsizetype at = 0;
    bool ok = true;
    bool has(quint64 n)
    {
        if (ok && at >= 0 && at <= b.size() && n <= quint64(b.size() - at))
            return true;
        ok = false;
        return false;
    }
    template <typename T> T le()
    {
        if (!has(sizeof(T)))
            return 0;
        at += qsizetype(sizeof(T));
        return qFromLittleEndian<T>(b.constData() + at - sizeof(T));
    }
    quint8 u8() { return le<quint8>(); }
    quint16 u16() { return le<quint16>(); }
    quint32 u32() { return le<quint32>(); }
    quint64 u64() { return le<quint64>(); }
    QByteArray bytes(quint64 n)
    {
        if (!has(n))
            return {};
        at += qsizetype(n);
        return b.mid(at - qsizetype(n), qsizetype(n));
    }
    void skip(quint64 n)
    {
        if (has(n))
            at += qsizetype(n);
    }
    // RAR 5.0's number: seven bits a byte, low first, the high bit saying another follows.
    quint64 vint()
    {
        quint64 v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at >= b.size())
                break;
            const quint8 c = quint8(b[at++]);
            v |= quint64(c & 0x7F) << shift;
            if (!(c & 0x80))
                return v;
        }
        ok = false;
        return 0;
    }
    // 7z's number: the first byte's leading one bits count the bytes that follow (low first),
    // its other bits are the value's highest.
    quint64 number()
    {
        const quint8 first = u8();
        quint64 v = 0;
        for (int i = 0, mask = 0x80; i < 8; ++i, mask >>= 1) {
            if (!(first & mask))
                return v | (quint64(first & (mask - 1)) << (8 * i));
            v |= quint64(u8()) << (8 * i);
        }
        return v;
    }
};

// Gathers the files of a RAR set in the order of their headers: a file split over volumes
// counts once, with the size from its first piece's header and the CRC from its last.
class RarFiles {
public:
    // continued: a piece after the first; goesOn: more pieces follow in the next volume.
    void add(const QByteArray& name, bool folder, bool continued, bool goesOn, quint64 size, bool hasCrc, quint32 crc)
    {
        if (continued) {
            if (!split || *split != name) {
                dropSplit(); // a piece of no file begun here
            } else if (!goesOn) {
                if (hasCrc)
                    out[*split].back().crc = crc;
                else
                    out[*split].pop_back();
                split.reset();
            }
            return;
        }
        dropSplit();
        if (folder)
            return;
        if (goesOn) {
            out[name].push_back({order++, size, 0});
            split = name;
        } else if (hasCrc) {
            out[name].push_back({order++, size, crc});
        }
    }
    StoredChecks take()
    {
        dropSplit();
        out.removeIf([](StoredChecks::iterator it) { return it->empty(); });
        return std::move(out);
    }

private:
    // A file whose last piece never came has no CRC to hold it to.
    void dropSplit()
    {
        if (split)
            out[*split].pop_back();
        split.reset();
    }

private:
    StoredChecks out;
    std::optional<QByteArray> split; // the name of the file whose pieces go on
    quint64 order = 0;
};

// Walks the blocks of each part of a set that begins with `signature`: step(file, at) reads the
// block at `at` and gives where the next one begins, endOfPart when the part holds no more, or
// stopWalk.  Each step goes forward, so the walk ends with the file.
constexpr qint64 endOfPart = -1, stopWalk = -2;
void walkParts(const QStringList& parts, const QByteArray& signature, const std::function<qint64(const PartFile& file, qint64 at)>& step)
{
    for (const QString& part : parts) {
        const PartFile file(part);
        if (file.read(0, signature.size()) != signature)
            continue;
        for (qint64 at = signature.size(); at < file.size;) {
            const qint64 next = step(file, at);
            if (next == stopWalk)
                return;
            if (next <= at)
                break;
            at = next;
        }
    }
}

// Where a block of `size` bytes at `at` followed by `data` bytes ends, endOfPart past 63 bits.
qint64 blockEnd(qint64 at, quint64 size, quint64 data)
{
    const quint64 most = quint64(std::numeric_limits<qint64>::max() - at);
    return size > most || data > most - size ? endOfPart : at + qint64(size + data);
}

// Walks the headers of a RAR 5.0 set, reading the headers alone: fn gets each header's type,
// flags, extra area and bytes, with a reader at the header's own fields, until it returns false.
// Stops at anything it does not understand and at encrypted headers (the library reads none of
// such an archive).
void walkRar5Headers(const QStringList& parts,
                     const std::function<bool(quint64 type, quint64 flags, const QByteArray& extra, const QByteArray& h, FieldReader& r)>& fn)
{
    walkParts(parts, QByteArray("Rar!\x1A\x07\x01\x00", 8), [&](const PartFile& file, qint64 at) {
        // CRC32, then the header's size (at most three bytes), then the header.
        const QByteArray head = file.read(at, 7);
        if (head.size() < 5)
            return endOfPart;
        FieldReader sizeReader{head, 4};
        const quint64 size = sizeReader.vint();
        if (!sizeReader.ok || size == 0 || size > (2u << 20))
            return endOfPart;
        const QByteArray h = file.read(at + sizeReader.at, qint64(size));
        if (h.size() != qsizetype(size))
            return endOfPart;
        FieldReader r{h};
        const quint64 type = r.vint(), flags = r.vint();
        const quint64 extra = (flags & 0x01) ? r.vint() : 0;
        const quint64 data = (flags & 0x02) ? r.vint() : 0;
        if (!r.ok || type == 4 || type == 5 || extra > size)
            return endOfPart; // encrypted headers, or the end
        if (!fn(type, flags, h.right(qsizetype(extra)), h, r))
            return stopWalk;
        return blockEnd(at + sizeReader.at, size, data);
    });
}

// Walks the blocks of a RAR 1.5-4.x set: fn gets each block's type, flags and header bytes
// (from its CRC on), until it returns false.  Stops at a block whose header does not match its
// CRC, at the end of each volume, and at encrypted headers.
void walkRar4Headers(const QStringList& parts, const std::function<bool(quint8 type, quint16 flags, const QByteArray& h)>& fn)
{
    walkParts(parts, QByteArray("Rar!\x1A\x07\x00", 7), [&](const PartFile& file, qint64 at) {
        // CRC16 (the low half of the CRC-32 of the rest), type, flags, the header's size, then
        // for a block with data after its header that data's size.
        const QByteArray head = file.read(at, 7);
        if (head.size() < 7)
            return endOfPart;
        FieldReader r{head, 2};
        const quint8 type = r.u8();
        const quint16 flags = r.u16(), size = r.u16();
        if (size < 7)
            return endOfPart;
        const QByteArray h = file.read(at, size);
        if (h.size() != size
            || (::crc32_z(0, reinterpret_cast<const Bytef*>(h.constData()) + 2, size - 2) & 0xFFFF) != qFromLittleEndian<quint16>(h.constData()))
            return endOfPart;
        if (type == 0x73 && (flags & 0x0080))
            return stopWalk; // the headers are encrypted
        if (type == 0x7B)
            return endOfPart; // this volume's end
        quint64 data = 0;
        if ((flags & 0x8000) || type == 0x74 || type == 0x7A) {
            FieldReader d{h, 7};
            data = d.u32();
            if (type == 0x74 && (flags & 0x0100)) {
                d.at = 32;
                data |= quint64(d.u32()) << 32;
            }
            if (!d.ok)
                return endOfPart;
        }
        if (!fn(type, flags, h))
            return stopWalk;
        return blockEnd(at, size, data);
    });
}

// A RAR 1.5-4.x name stored both ways: its bytes, a NUL, then its UTF-16 units packed against
// those bytes (a high byte for the name, then per unit two flag bits: a byte as it stands, a
// byte with the high byte, a whole unit, or a run copied from the bytes with a correction).
QString rar4UnicodeName(const QByteArray& bytes, const QByteArray& packed)
{
    std::u16string name;
    FieldReader r{packed};
    const quint8 high = r.u8();
    quint8 flags = 0;
    int flagBits = 0;
    const size_t most = size_t(bytes.size());
    while (r.ok && r.at < packed.size() && name.size() < most) {
        if (flagBits == 0) {
            flags = r.u8();
            flagBits = 8;
        }
        switch (flags >> 6) {
        case 0:
            name += char16_t(r.u8());
            break;
        case 1:
            name += char16_t(r.u8() | (high << 8));
            break;
        case 2:
            name += char16_t(r.u16());
            break;
        default: {
            const quint8 length = r.u8();
            const quint8 correction = (length & 0x80) ? r.u8() : 0;
            for (int n = (length & 0x7F) + 2; n > 0 && name.size() < most; --n) {
                const quint8 c = quint8(bytes[qsizetype(name.size())]);
                name += (length & 0x80) ? char16_t(quint8(c + correction) | (high << 8)) : char16_t(c);
            }
            break;
        }
        }
        flags = quint8(flags << 2);
        flagBits -= 2;
    }
    if (!r.ok)
        return {};
    return QString::fromUtf16(name.data(), qsizetype(name.size()));
}

// A folder of a 7z: a chain of coders from its packed streams to its output.
struct SevenZipFolder {
    struct Coder {
        QByteArray id, properties;
        quint64 ins = 1, outs = 1;
    };
    std::vector<Coder> coders;
    std::vector<quint64> outSizes; // one per output stream of all coders
    quint64 mainOut = 0;           // the output no coder takes in: the folder's data
    quint64 bindPairs = 0, packedStreams = 1;
    std::optional<quint32> crc;
    quint64 size() const { return mainOut < outSizes.size() ? outSizes[mainOut] : 0; }
};

// What a 7z's streams info describes: where the packed streams are, the folders, and the files'
// data within the folders.
struct SevenZipStreams {
    quint64 packPos = 0;
    std::vector<quint64> packSizes;
    std::vector<SevenZipFolder> folders;
    std::vector<quint64> sizes; // each file stream's
    std::vector<std::optional<quint32>> crcs;
};

// A list of n digests: which are there (all, or a bit each, highest first), then those.
bool read7zDigests(FieldReader& r, quint64 n, std::vector<std::optional<quint32>>& out)
{
    if (n > quint64(r.b.size()) * 8)
        return false;
    std::vector<bool> defined(size_t(n), true);
    if (r.u8() == 0) {
        quint8 bits = 0;
        for (quint64 i = 0; i < n; ++i) {
            if (i % 8 == 0)
                bits = r.u8();
            defined[size_t(i)] = bits & (0x80 >> (i % 8));
        }
    }
    out.assign(size_t(n), std::nullopt);
    for (quint64 i = 0; i < n && r.ok; ++i)
        if (defined[size_t(i)])
            out[size_t(i)] = r.u32();
    return r.ok;
}

// A count that each of its items takes at least a byte of the header for.
bool sane7zCount(const FieldReader& r, quint64 n)
{
    return r.ok && n <= quint64(r.b.size() - r.at);
}

bool read7zFolder(FieldReader& r, SevenZipFolder& f)
{
    const quint64 count = r.number();
    if (count == 0 || count > 64 || !sane7zCount(r, count))
        return false;
    quint64 ins = 0, outs = 0;
    for (quint64 i = 0; i < count; ++i) {
        SevenZipFolder::Coder c;
        const quint8 b = r.u8();
        if (b & 0xC0)
            return false; // alternative methods: never written
        c.id = r.bytes(b & 0x0F);
        if (b & 0x10) {
            c.ins = r.number();
            c.outs = r.number();
            if (c.ins > 64 || c.outs > 64)
                return false;
        }
        if (b & 0x20)
            c.properties = r.bytes(r.number());
        ins += c.ins;
        outs += c.outs;
        f.coders.push_back(std::move(c));
    }
    // Each output's size takes a byte of the header at the least.
    if (!r.ok || outs == 0 || ins < outs - 1 || !sane7zCount(r, outs))
        return false;
    f.bindPairs = outs - 1;
    std::vector<bool> bound(size_t(outs), false);
    for (quint64 i = 0; i < f.bindPairs; ++i) {
        const quint64 in = r.number(), out = r.number();
        if (in >= ins || out >= outs)
            return false;
        bound[size_t(out)] = true;
    }
    f.packedStreams = ins - f.bindPairs;
    if (f.packedStreams > 1)
        for (quint64 i = 0; i < f.packedStreams; ++i)
            r.number();
    f.mainOut = quint64(std::find(bound.begin(), bound.end(), false) - bound.begin());
    f.outSizes.assign(size_t(outs), 0);
    return r.ok;
}

bool read7zStreams(FieldReader& r, SevenZipStreams& s)
{
    quint8 id = r.u8();
    if (id == 0x06) { // pack info
        s.packPos = r.number();
        const quint64 count = r.number();
        if (!sane7zCount(r, count))
            return false;
        for (id = r.u8(); id != 0 && r.ok; id = r.u8()) {
            if (id == 0x09) {
                for (quint64 i = 0; i < count; ++i)
                    s.packSizes.push_back(r.number());
            } else if (id == 0x0A) {
                std::vector<std::optional<quint32>> ignored;
                if (!read7zDigests(r, count, ignored))
                    return false;
            } else {
                return false;
            }
        }
        id = r.u8();
    }
    if (id == 0x07) { // the folders
        if (r.u8() != 0x0B)
            return false;
        const quint64 count = r.number();
        if (!sane7zCount(r, count) || r.u8() != 0)
            return false; // none, or kept elsewhere
        s.folders.resize(size_t(count));
        for (SevenZipFolder& f : s.folders)
            if (!read7zFolder(r, f))
                return false;
        if (r.u8() != 0x0C)
            return false;
        for (SevenZipFolder& f : s.folders)
            for (quint64& size : f.outSizes)
                size = r.number();
        id = r.u8();
        if (id == 0x0A) {
            std::vector<std::optional<quint32>> crcs;
            if (!read7zDigests(r, count, crcs))
                return false;
            for (size_t i = 0; i < s.folders.size(); ++i)
                s.folders[i].crc = crcs[i];
            id = r.u8();
        }
        if (id != 0)
            return false;
        id = r.u8();
    }
    std::vector<quint64> perFolder(s.folders.size(), 1);
    if (id == 0x08) { // the files' streams within the folders
        id = r.u8();
        if (id == 0x0D) {
            quint64 total = 0;
            for (quint64& n : perFolder) {
                n = r.number();
                // Each stream is a file, whose name takes two bytes at the least.
                if (n > quint64(r.b.size()) || (total += n) > quint64(r.b.size()))
                    return false;
            }
            id = r.u8();
        }
        const bool sizesGiven = id == 0x09;
        for (size_t i = 0; i < s.folders.size() && r.ok; ++i) {
            quint64 left = s.folders[i].size();
            for (quint64 k = 1; k < perFolder[i]; ++k) {
                const quint64 size = sizesGiven ? r.number() : 0;
                if (!sizesGiven || size > left)
                    return false;
                s.sizes.push_back(size);
                left -= size;
            }
            if (perFolder[i] > 0)
                s.sizes.push_back(left);
        }
        if (sizesGiven)
            id = r.u8();
        // A folder holding one stream whose CRC it gives holds that stream's CRC.
        quint64 unknown = 0;
        for (size_t i = 0; i < s.folders.size(); ++i)
            if (!(perFolder[i] == 1 && s.folders[i].crc))
                unknown += perFolder[i];
        std::vector<std::optional<quint32>> crcs;
        if (id == 0x0A) {
            if (!read7zDigests(r, unknown, crcs))
                return false;
            id = r.u8();
        }
        crcs.resize(size_t(unknown));
        size_t next = 0;
        for (size_t i = 0; i < s.folders.size(); ++i) {
            if (perFolder[i] == 1 && s.folders[i].crc)
                s.crcs.push_back(s.folders[i].crc);
            else
                for (quint64 k = 0; k < perFolder[i]; ++k)
                    s.crcs.push_back(crcs[next++]);
        }
        if (id != 0)
            return false;
        id = r.u8();
    } else {
        for (const SevenZipFolder& f : s.folders) {
            s.sizes.push_back(f.size());
            s.crcs.push_back(f.crc);
        }
    }
    return r.ok && id == 0;
}

// The functions of liblzma that decode a 7z's packed header: the library is there wherever the
// archive library is (which links it), and opened only when a 7z is extracted.
const char* const lzmaNames[] = {"lzma_raw_decoder", "lzma_code", "lzma_end", "lzma_properties_decode"};
platform::TLazyLibrary& lzmaLibrary()
{
    static platform::TLazyLibrary lib("liblzma.so.5", lzmaNames, std::size(lzmaNames));
    return lib;
}

// The header a 7z keeps packed: the one folder of the streams info, of one coder (stored, LZMA
// or LZMA2) from one packed stream, decoded and checked against its CRC.  Empty for anything else.
QByteArray unpack7zHeader(const PartFile& file, const SevenZipStreams& s)
{
    constexpr quint64 mostHeader = quint64(1) << 28;
    if (s.folders.size() != 1 || s.packSizes.empty())
        return {};
    const SevenZipFolder& f = s.folders.front();
    if (f.coders.size() != 1 || f.coders[0].ins != 1 || f.coders[0].outs != 1 || f.size() > mostHeader)
        return {};
    const quint64 packSize = s.packSizes.front();
    if (s.packPos > quint64(file.size) || packSize > quint64(file.size) - s.packPos || quint64(file.size) - s.packPos - packSize < 32)
        return {};
    const QByteArray packed = file.read(32 + qint64(s.packPos), qint64(packSize));
    if (packed.size() != qsizetype(packSize))
        return {};
    const QByteArray& id = f.coders[0].id;
    QByteArray out;
    if (id == QByteArray(1, '\0')) {
        out = packed.left(qsizetype(f.size()));
    } else {
        lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (id == QByteArray("\x03\x01\x01", 3))
            filters[0].id = LZMA_FILTER_LZMA1;
        else if (id == QByteArray("\x21", 1))
            filters[0].id = LZMA_FILTER_LZMA2;
        else
            return {}; // encrypted, or filtered
        if (!lzmaLibrary().Load(nullptr))
            return {};
        auto lzmaProperties = reinterpret_cast<decltype(&lzma_properties_decode)>(lzmaLibrary().Function(3));
        auto lzmaDecoder = reinterpret_cast<decltype(&lzma_raw_decoder)>(lzmaLibrary().Function(0));
        auto lzmaCode = reinterpret_cast<decltype(&lzma_code)>(lzmaLibrary().Function(1));
        auto lzmaEnd = reinterpret_cast<decltype(&lzma_end)>(lzmaLibrary().Function(2));
        const QByteArray& props = f.coders[0].properties;
        if (lzmaProperties(&filters[0], nullptr, reinterpret_cast<const uint8_t*>(props.constData()), size_t(props.size())) != LZMA_OK)
            return {};
        // No window beyond the data is ever read: a header asking for one of gigabytes gets
        // one of the header's size.
        auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
        options->dict_size = uint32_t(std::max<quint64>(LZMA_DICT_SIZE_MIN, std::min<quint64>(options->dict_size, f.size())));
        lzma_stream strm = LZMA_STREAM_INIT;
        const lzma_ret started = lzmaDecoder(&strm, filters);
        std::free(filters[0].options);
        if (started != LZMA_OK)
            return {};
        strm.next_in = reinterpret_cast<const uint8_t*>(packed.constData());
        strm.avail_in = size_t(packed.size());
        // Grown as the data comes, so that a header claiming a great size costs only what it holds.
        lzma_ret ret = LZMA_OK;
        while (ret == LZMA_OK && quint64(out.size()) < f.size()) {
            const qsizetype had = out.size();
            out.resize(qsizetype(std::min<quint64>(f.size(), quint64(had) + (quint64(1) << 20))));
            strm.next_out = reinterpret_cast<uint8_t*>(out.data()) + had;
            strm.avail_out = size_t(out.size() - had);
            ret = lzmaCode(&strm, LZMA_FINISH);
            out.resize(qsizetype(reinterpret_cast<char*>(strm.next_out) - out.data()));
            if (quint64(out.size()) == quint64(had) && ret == LZMA_OK)
                break; // no progress
        }
        lzmaEnd(&strm);
    }
    if (quint64(out.size()) != f.size())
        return {};
    if (f.crc && quint32(::crc32_z(0, reinterpret_cast<const Bytef*>(out.constData()), size_t(out.size()))) != *f.crc)
        return {};
    return out;
}

} // namespace

namespace {

quint16 le16(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 le32(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint64 le64(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint64>(b.constData() + at); }

// The central directory of a ZIP in one file, handed to `entry` one record at a time (the
// directory, the record's offset in it, its name's and extra field's lengths); false when there
// is none that can be read, or a record is damaged.
bool walkZipDirectory(const QString& path,
                      const std::function<void(const QByteArray& cd, qsizetype at, qsizetype nameLen, qsizetype extraLen)>& entry)
{
    const PartFile file(path);
    if (file.size < 22)
        return false;
    auto readAt = [&](qint64 at, qint64 n) {
        QByteArray b = file.read(at, n);
        if (b.size() != n)
            b.clear();
        return b;
    };
    const qint64 tailSize = std::min<qint64>(file.size, 22 + 0xFFFF);
    const QByteArray tail = readAt(file.size - tailSize, tailSize);
    qsizetype e = tail.size() - 22;
    for (; e >= 0; --e)
        if (tail[e] == 'P' && tail[e + 1] == 'K' && tail[e + 2] == 5 && tail[e + 3] == 6)
            break;
    if (e < 0 || le16(tail, e + 4) != 0 || le16(tail, e + 6) != 0)
        return false; // none, or a set of volumes
    const qint64 eocd = file.size - tailSize + e;
    quint64 cdSize = le32(tail, e + 12);
    qint64 cdEnd = eocd;
    if (cdSize == 0xFFFFFFFFu || le32(tail, e + 16) == 0xFFFFFFFFu || le16(tail, e + 10) == 0xFFFF) {
        const QByteArray loc = readAt(eocd - 20, 20);
        if (loc.size() != 20 || !loc.startsWith("PK\x06\x07"))
            return false;
        const qint64 at = qint64(le64(loc, 8));
        const QByteArray z = readAt(at, 56);
        if (z.size() != 56 || !z.startsWith("PK\x06\x06"))
            return false;
        cdSize = le64(z, 40);
        cdEnd = at; // the zip64 record follows the directory
    }
    // Counted back from its end, so that data put before the archive changes nothing.
    if (cdSize > quint64(cdEnd) || cdSize > (quint64(1) << 30))
        return false;
    const QByteArray cd = readAt(cdEnd - qint64(cdSize), qint64(cdSize));
    for (qsizetype at = 0; at + 46 <= cd.size();) {
        if (!(cd[at] == 'P' && cd[at + 1] == 'K' && cd[at + 2] == 1 && cd[at + 3] == 2))
            return false;
        const qsizetype nameLen = le16(cd, at + 28), extraLen = le16(cd, at + 30), commentLen = le16(cd, at + 32);
        if (at + 46 + nameLen + extraLen + commentLen > cd.size())
            return false;
        entry(cd, at, nameLen, extraLen);
        at += 46 + nameLen + extraLen + commentLen;
    }
    return true;
}

// The extra fields of a central-directory record, each as (id, offset of its data, length).
void forEachExtraField(const QByteArray& cd, qsizetype at, qsizetype nameLen, qsizetype extraLen,
                       const std::function<void(quint16 id, qsizetype data, qsizetype len)>& field)
{
    const qsizetype end = at + 46 + nameLen + extraLen;
    for (qsizetype x = at + 46 + nameLen; x + 4 <= end;) {
        const quint16 id = le16(cd, x), len = le16(cd, x + 2);
        if (x + 4 + len > end)
            break;
        field(id, x + 4, len);
        x += 4 + len;
    }
}

} // namespace

// Matched to the entries by stored name and the order of their data (a local header's offset).
StoredChecks ReadZipChecks(const QString& path)
{
    StoredChecks out;
    const bool whole = walkZipDirectory(path, [&](const QByteArray& cd, qsizetype at, qsizetype nameLen, qsizetype extraLen) {
        const quint16 method = le16(cd, at + 10);
        StoredCheck entry;
        entry.crc = le32(cd, at + 16);
        entry.size = le32(cd, at + 24);
        const quint32 packed = le32(cd, at + 20);
        entry.order = le32(cd, at + 42);
        // Sizes and offset too large for 32 bits are in the zip64 field, those alone, in order.
        forEachExtraField(cd, at, nameLen, extraLen, [&](quint16 id, qsizetype v, qsizetype len) {
            const qsizetype fieldEnd = v + len;
            if (id != 0x0001)
                return;
            if (entry.size == 0xFFFFFFFFu && v + 8 <= fieldEnd) {
                entry.size = le64(cd, v);
                v += 8;
            }
            if (packed == 0xFFFFFFFFu && v + 8 <= fieldEnd)
                v += 8;
            if (entry.order == 0xFFFFFFFFu && v + 8 <= fieldEnd)
                entry.order = le64(cd, v);
        });
        if (method != 99)
            out[cd.mid(at + 46, nameLen)].push_back(entry);
    });
    if (!whole)
        return {};
    for (auto& list : out)
        std::sort(list.begin(), list.end(), [](const StoredCheck& a, const StoredCheck& b) { return a.order < b.order; });
    return out;
}

bool ReadZipProtection(const QString& path, QHash<QByteArray, ZipProtection>& out)
{
    out.clear();
    const bool whole = walkZipDirectory(path, [&](const QByteArray& cd, qsizetype at, qsizetype nameLen, qsizetype extraLen) {
        const quint16 flags = le16(cd, at + 8), method = le16(cd, at + 10);
        ZipProtection p = zpNone;
        if (flags & 0x0001) {
            // Bit 6 is the strong encryption of the format's owner, which nobody else writes.
            p = (flags & 0x0040) ? zpOther : method == 99 ? zpOther : zpTraditional;
            forEachExtraField(cd, at, nameLen, extraLen, [&](quint16 id, qsizetype v, qsizetype len) {
                if (id == 0x9901 && method == 99 && len >= 7 && !(flags & 0x0040)) {
                    const char strength = cd[v + 4];
                    p = strength == 1 ? zpAes128 : strength == 2 ? zpAes192 : strength == 3 ? zpAes256 : zpOther;
                }
            });
        }
        // Folders and empty files have no data to protect.
        const QByteArray name = cd.mid(at + 46, nameLen);
        if (p != zpNone || (!name.endsWith('/') && le32(cd, at + 24) != 0))
            out.insert(name, p);
    });
    if (!whole)
        out.clear();
    return whole;
}

StoredChecks ReadRar5Checks(const QStringList& parts)
{
    RarFiles files;
    walkRar5Headers(parts, [&](quint64 type, quint64 flags, const QByteArray&, const QByteArray& h, FieldReader& r) {
        if (type != 2)
            return true;
        const quint64 fileFlags = r.vint(), size = r.vint();
        r.vint(); // attributes
        if (fileFlags & 0x0002)
            r.u32(); // modification time
        const bool hasCrc = fileFlags & 0x0004;
        const quint32 crc = hasCrc ? r.u32() : 0;
        r.vint(); // compression
        r.vint(); // host system
        const QByteArray name = r.bytes(r.vint());
        if (!r.ok)
            return false;
        files.add(name, fileFlags & 0x0001, flags & 0x08, flags & 0x10, size, hasCrc, crc);
        return true;
    });
    return files.take();
}

StoredChecks ReadRar4Checks(const QStringList& parts)
{
    RarFiles files;
    walkRar4Headers(parts, [&](quint8 type, quint16 flags, const QByteArray& h) {
        if (type != 0x74)
            return true;
        FieldReader r{h, 7};
        r.u32(); // packed size
        quint64 size = r.u32();
        r.u8(); // host system
        const quint32 crc = r.u32();
        r.skip(6); // time, version, method
        const quint16 nameSize = r.u16();
        r.u32(); // attributes
        if (flags & 0x0100) {
            r.u32(); // packed size, high half
            size |= quint64(r.u32()) << 32;
        }
        QByteArray name = r.bytes(nameSize);
        if (!r.ok)
            return false;
        // A name with a NUL in it holds its Unicode form after the NUL; else its bytes are
        // UTF-8 where the header says Unicode.
        if (const qsizetype nul = name.indexOf('\0'); (flags & 0x0200) && nul >= 0)
            name = rar4UnicodeName(name.left(nul), name.mid(nul + 1)).toUtf8();
        name.replace('\\', '/');
        files.add(name, (flags & 0x00E0) == 0x00E0, flags & 0x0001, flags & 0x0002, size, true, crc);
        return true;
    });
    return files.take();
}

StoredChecks Read7zChecks(const QStringList& parts)
{
    StoredChecks out;
    const PartFile file(parts);
    // The signature header: the signature, the version, its own CRC, then where the header is
    // (after the signature header), its size and its CRC.
    const QByteArray start = file.read(0, 32);
    if (start.size() != 32 || !start.startsWith(QByteArray("7z\xBC\xAF\x27\x1C", 6)))
        return out;
    FieldReader s{start, 12};
    const quint64 offset = s.u64(), size = s.u64();
    const quint32 crc = s.u32();
    if (offset > quint64(file.size) || size > quint64(file.size) - offset || quint64(file.size) - offset - size < 32 || size == 0)
        return out;
    QByteArray header = file.read(32 + qint64(offset), qint64(size));
    if (header.size() != qsizetype(size) || quint32(::crc32_z(0, reinterpret_cast<const Bytef*>(header.constData()), size_t(size))) != crc)
        return out;
    // A packed header is a streams info of its own, whose data is the header (at most a few
    // times over).
    for (int round = 0; round < 4 && header.startsWith('\x17'); ++round) {
        FieldReader r{header, 1};
        SevenZipStreams packed;
        if (!read7zStreams(r, packed))
            return out;
        header = unpack7zHeader(file, packed);
    }
    FieldReader r{header};
    if (r.u8() != 0x01)
        return out;
    quint8 id = r.u8();
    if (id == 0x02) { // the archive's properties
        for (quint8 type = r.u8(); type != 0 && r.ok; type = r.u8())
            r.skip(r.number());
        id = r.u8();
    }
    if (id == 0x03)
        return out; // streams kept for the header itself: never written
    SevenZipStreams streams;
    if (id == 0x04) {
        if (!read7zStreams(r, streams))
            return out;
        id = r.u8();
    }
    if (id != 0x05)
        return out; // no files
    const quint64 count = r.number();
    if (count > quint64(header.size()) / 2)
        return out; // each has a name of two bytes at the least
    std::vector<bool> empty(size_t(count), false);
    std::vector<QByteArray> names;
    for (quint8 type = r.u8(); type != 0 && r.ok; type = r.u8()) {
        const QByteArray value = r.bytes(r.number());
        FieldReader v{value};
        if (type == 0x0E) { // the files without data
            quint8 bits = 0;
            for (quint64 i = 0; i < count; ++i) {
                if (i % 8 == 0)
                    bits = v.u8();
                empty[size_t(i)] = bits & (0x80 >> (i % 8));
            }
        } else if (type == 0x11) { // the names: UTF-16, each ending in a NUL
            if (v.u8() != 0)
                return out; // kept elsewhere
            std::u16string name;
            while (v.ok && v.at < value.size() && names.size() < count) {
                const char16_t c = v.u16();
                if (c == 0) {
                    names.push_back(QString::fromUtf16(name.data(), qsizetype(name.size())).toUtf8());
                    name.clear();
                } else {
                    name += c;
                }
            }
        }
        if (!v.ok)
            return out;
    }
    if (!r.ok || names.size() != count)
        return out;
    size_t stream = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (empty[i])
            continue;
        if (stream >= streams.sizes.size())
            return {};
        if (const std::optional<quint32>& c = streams.crcs[stream])
            out[names[i]].push_back({quint64(i), streams.sizes[stream], *c});
        ++stream;
    }
    if (stream != streams.sizes.size())
        return {};
    return out;
}

bool Rar5HasEncryptedData(const QStringList& parts)
{
    bool found = false;
    walkRar5Headers(parts, [&](quint64 type, quint64, const QByteArray& area, const QByteArray&, FieldReader&) {
        if (type != 2)
            return true;
        FieldReader e{area};
        while (e.ok && e.at < area.size() && !found) {
            const quint64 recordSize = e.vint();
            const qsizetype start = e.at;
            found = e.vint() == 1 && e.ok;
            if (recordSize > quint64(area.size() - start))
                break;
            e.at = start + qsizetype(recordSize);
        }
        return !found;
    });
    return found;
}

} // namespace archivesums
