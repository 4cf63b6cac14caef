#include "archive/ArchiveEnumerator.h"

#include "archive/Archive.h"
#include "controls/KRFileList.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"


#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <sys/stat.h>
#include <thread>

TKRArchiveEnumerator::TKRArchiveEnumerator()
{
    FMask = QStringLiteral("*.*");
    FShowHidden = false;
}

// What an open on a worker and the main thread share: the worker reads Archive, which is
// handed over on the main thread once the worker is done with it.
struct TKRArchiveEnumerator::TOpening {
    std::unique_ptr<TKRArchive> Archive = std::make_unique<TKRArchive>();
    QString Path;
    TKRFileStamp Stamp;
    QStringList Errors; // the read's error texts, shown on the main thread
};

TKRArchiveEnumerator::~TKRArchiveEnumerator()
{
    *FSelf = nullptr;
    CancelOpen();
}

void TKRArchiveEnumerator::Register()
{
    TKRFileListAdapter::RegisterEnumeratorFactory(lmArchive, [](TKRFileListAdapter*) -> std::unique_ptr<TKRFileListEnumerator> {
        return std::make_unique<TKRArchiveEnumerator>();
    });
}

std::function<bool(TKRArchive&, const std::function<bool()>&)> TKRArchiveEnumerator::LongStepRunner;

bool TKRArchiveEnumerator::IsArchiveName(const QString& path) const { return ArchiveKindFromExt(path) != akNone; }

int TKRArchiveEnumerator::GetErrorCode() const { return FArchive ? FArchive->GetErrorCode() : 0; }

void TKRArchiveEnumerator::HookArchive(TKRArchive& archive)
{
    archive.OnPassword = [this](TKRArchive*, const QString& name, QString& password, bool& cancel) {
        if (OnPassword)
            OnPassword(this, name, password, cancel);
        else
            cancel = true;
    };
    archive.OnError = [this](TKRArchive*, const QString& text) {
        if (OnError)
            OnError(this, text);
    };
    archive.OnLongStep = [](TKRArchive* a, const std::function<bool()>& step) {
        return LongStepRunner ? LongStepRunner(*a, step) : step();
    };
}

bool TKRArchiveEnumerator::Read()
{
    FArchive = std::make_unique<TKRArchive>();
    HookArchive(*FArchive);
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

bool TKRArchiveEnumerator::OpenArchiveAsync(const QString& archivePath, std::function<void(bool)> done)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return false;
    if ((FArchive && archivePath == FArchiveName) || archivePath.isEmpty() || !IsArchiveName(archivePath))
        return false; // answered at once
    CancelOpen();
    auto opening = std::make_shared<TOpening>();
    opening->Path = archivePath;
    FOpening = opening;
    auto self = FSelf;
    TKRArchive& archive = *opening->Archive;
    // A question for the user waits for the answer on the main thread.
    archive.OnPassword = [self](TKRArchive*, const QString& name, QString& password, bool& cancel) {
        cancel = true;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] {
            if (*self && (*self)->OnPassword)
                (*self)->OnPassword(*self, name, password, cancel);
        }, Qt::BlockingQueuedConnection);
    };
    TOpening* shared = opening.get(); // the worker's until it posts the end
    archive.OnError = [shared](TKRArchive*, const QString& text) { shared->Errors.append(text); };
    // A long unpacking step runs on this worker too, stopped by the same Cancel.
    archive.OnLongStep = [](TKRArchive*, const std::function<bool()>& step) { return step(); };
    // A thread of its own: a huge archive may take long, and a pool's thread is shared.
    std::thread([opening, self, done = std::move(done)] {
        TKRArchive& a = *opening->Archive;
        opening->Stamp = TKRFileStamp::Of(opening->Path);
        if (IsRegularFile(opening->Path))
            a.Open(opening->Path);
        else
            a.FCancel = true; // nothing to open: an answer without a message
        QMetaObject::invokeMethod(QCoreApplication::instance(), [opening, self, done] {
            TKRArchiveEnumerator* source = *self;
            if (!source || source->FOpening != opening) {
                // A big tree is let go away from the main thread.
                std::thread([opening] { opening->Archive.reset(); }).detach();
                return;
            }
            source->FOpening.reset();
            if (source->OnError)
                for (const QString& text : opening->Errors)
                    source->OnError(source, text);
            const bool ok = opening->Archive->GetErrorCode() == 0 && !opening->Archive->FCancel;
            source->CloseArchive();
            if (ok) {
                source->FArchive = std::move(opening->Archive);
                source->HookArchive(*source->FArchive);
                source->FArchiveName = opening->Path;
                source->FStamp = opening->Stamp;
            }
            if (done)
                done(ok);
        }, Qt::QueuedConnection);
    }).detach();
    return true;
}

void TKRArchiveEnumerator::CancelOpen()
{
    if (const std::shared_ptr<TOpening> opening = std::exchange(FOpening, nullptr))
        opening->Archive->FCancel = true;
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
