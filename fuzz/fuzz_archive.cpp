// An archive's listing (read by the library, or the external reader's JSON) into the entry tree,
// a walk through every folder of it, and, for small inputs, an extraction: every key is a clean
// inner path, every folder can be entered and listed, and nothing lands outside the destination.
//
// The first byte chooses the reader: 0 the external reader's listing, 255 7zz's technical
// listing, else the file name's extension the rest is stored under.
#include "FuzzSupport.h"

#include "archive/Archive.h"
#include "archive/ArchiveExtract.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void walk(TKRArchive& a)
{
    for (const auto* list : {&a.Folders(), &a.Files()})
        for (const auto& item : *list) {
            // A name that leads out (absolute, "..", NUL) is listed at the root under its whole
            // stored name, for extraction to refuse, and keyed by it after a "/", which no clean
            // path starts with; every other path is clean.
            if (!item->Unsafe.isEmpty()) {
                check(item->ParentIndex == -1 && item->Key == u'/' + item->Name && !(item->Attributes & FILE_ATTRIBUTE_DIRECTORY));
                continue;
            }
            const QString key = item->Key;
            QStringList parts;
            check(TKRExtractTarget::CheckInnerPath(key, &parts).isEmpty());
            check(parts.join(u'/') == key);
            check(parts.last() == item->Name);
        }
    for (const auto& folder : a.Folders()) {
        check(a.ChangeFolder(u'/' + folder->Key));
        check(a.GetCurrentFolder() == folder->Key);
        std::vector<const TKRArchiveItem*> items;
        a.ListFolder(items, true);
        for (const TKRArchiveItem* i : items)
            check(i->Key == folder->Key + u'/' + i->Name);
    }
    check(a.ChangeFolder(QStringLiteral("/")));
}

// Everything below `root`, by relative path.
QStringList contents(const QString& root)
{
    QStringList out;
    QDir d(root);
    for (const QFileInfo& fi : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        out << fi.fileName();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No external reader: a listing the library refuses stays refused.
    static const bool noTools = (::setenv("PATH", "", 1), true);
    (void)noTools;
    if (size < 1)
        return 0;
    static const char* const names[] = {"in.zip", "in.tar", "in.7z", "in.rar", "in.cab", "in.lzh", "in.iso", "in.gz", "in.bz2", "in.xz"};
    const unsigned choice = data[0];
    TKRArchive a;
    if (choice == 0 || choice == 255) {
        const QByteArray text = fuzz::Bytes(data + 1, size - 1);
        if (!(choice == 0 ? a.ReadExternalListing(text) : a.ReadSevenZipListing(text)))
            return 0;
        walk(a);
        return 0;
    }
    const QString path = fuzz::WriteInput(QString::fromLatin1(names[(choice - 1) % std::size(names)]), data + 1, size - 1);
    a.Open(path);
    if (a.GetErrorCode() != 0)
        return 0;
    walk(a);
    quint64 total = 0;
    for (const auto& f : a.Files())
        total += f->Size;
    if (total > (1 << 20) || a.Files().size() > 200)
        return 0;
    // The destination sits alone in a folder of its own: anything beside it came from outside.
    const QString box = fuzz::ScratchDir() + QStringLiteral("/box");
    QDir(box).removeRecursively();
    QDir().mkpath(box + QStringLiteral("/out"));
    a.Extract(box + QStringLiteral("/out"));
    check(contents(box) == QStringList{QStringLiteral("out")});
    return 0;
}
