#include "archive/ArchiveEnumerator.h"

#include "archive/Archive.h"
#include "controls/KRFileList.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"


#include <sys/stat.h>

TKRArchiveEnumerator::TKRArchiveEnumerator()
{
    FMask = QStringLiteral("*.*");
    FShowHidden = false;
}

TKRArchiveEnumerator::~TKRArchiveEnumerator() = default;

void TKRArchiveEnumerator::Register()
{
    TKRFileListAdapter::RegisterEnumeratorFactory(lmArchive, [](TKRFileListAdapter*) -> std::unique_ptr<TKRFileListEnumerator> {
        return std::make_unique<TKRArchiveEnumerator>();
    });
}

std::function<bool(TKRArchive&, const std::function<bool()>&)> TKRArchiveEnumerator::LongStepRunner;

bool TKRArchiveEnumerator::IsArchiveName(const QString& path) const { return ArchiveKindFromExt(path) != akNone; }

int TKRArchiveEnumerator::GetErrorCode() const { return FArchive ? FArchive->GetErrorCode() : 0; }

bool TKRArchiveEnumerator::Read()
{
    FArchive = std::make_unique<TKRArchive>();
    FArchive->OnPassword = [this](TKRArchive*, const QString& name, QString& password, bool& cancel) {
        if (OnPassword)
            OnPassword(this, name, password, cancel);
        else
            cancel = true;
    };
    FArchive->OnError = [this](TKRArchive*, const QString& text) {
        if (OnError)
            OnError(this, text);
    };
    FArchive->OnLongStep = [](TKRArchive* archive, const std::function<bool()>& step) {
        return LongStepRunner ? LongStepRunner(*archive, step) : step();
    };
    FStamp = TKRFileStamp::Of(FArchiveName);
    FArchive->Open(FArchiveName);
    return FArchive->GetErrorCode() == 0 && !FArchive->FCancel;
}

bool TKRArchiveEnumerator::OpenArchive(const QString& archivePath)
{
    if (FArchive && archivePath == FArchiveName)
        return GetErrorCode() == 0;
    CloseArchive();
    if (archivePath.isEmpty() || !IsRegularFile(archivePath) || !IsArchiveName(archivePath))
        return false;
    FArchiveName = archivePath;
    FPath.clear();
    return Read();
}

void TKRArchiveEnumerator::CloseArchive()
{
    FArchive.reset();
    FArchiveName.clear();
    FPath.clear();
}

bool TKRArchiveEnumerator::SetPath(const QString& path)
{
    if (!FArchive)
        return false;
    if (!FArchive->ChangeFolder(path))
        return false;
    FPath = FArchive->GetCurrentFolder();
    return true;
}

QString TKRArchiveEnumerator::InnerPathOf(const QString& name)
{
    if (!IsRoot())
        return FPath + u'/' + name;
    // Only the root lists the entries kept apart; their names may read as a path of the tree.
    const QString unsafe = FArchive ? FArchive->UnsafeKeyOf(name) : QString();
    return unsafe.isEmpty() ? name : unsafe;
}

int TKRArchiveEnumerator::GetList(TKRFileList* list)
{
    if (!FArchive)
        return 0;
    // Changed on disk since it was read: read it again, staying where the pane was if it can.
    const TKRFileStamp now = TKRFileStamp::Of(FArchiveName);
    if (!(now == FStamp) && now.Size >= 0) {
        const QString where = FPath;
        if (Read() && !FArchive->ChangeFolder(where))
            FArchive->ChangeFolder(QString());
        FPath = FArchive->GetCurrentFolder();
    }
    std::vector<const TKRArchiveItem*> items;
    FArchive->ListFolder(items, true);

    TKRFileListUpdate update(*list);
    list->Clear();
    FILETIME64 upTime = 0;
    if (IsRoot()) {
        struct stat st;
        if (::stat(platform::EncodeName(FArchiveName).constData(), &st) == 0)
            upTime = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    } else if (const TKRArchiveItem* f = FArchive->FindFolder(FPath)) {
        upTime = f->Time;
    }
    list->AddItem(QStringLiteral(".."), QString(), 0, upTime, FILE_ATTRIBUTE_DIRECTORY);
    for (const TKRArchiveItem* it : items)
        list->AddFile(it->Name, it->Attributes, it->Size, it->Time);
    if (OnListed)
        OnListed(this, list);
    return list->Count();
}
