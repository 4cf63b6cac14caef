// Building archives: ZIP through libarchive, the other formats through an external archiver
// started with an argument vector (no shell), a list file made exclusively in the private
// temporary folder, and the password on the archiver's own prompt (standard input), never on a
// command line.  The result is the archive's real outcome: an archiver's exit status 0, or the
// ZIP written completely and moved into place.
#include "archive/Archive.h"
#include "archive/ArchiveChecks.h"
#include "archive/ArchiveExtract.h"
#include "archive/OwnTemporaries.h"

#include "shell/Common.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"
#include "platform/NameCodec.h"
#include "platform/FileOps.h"
#include "platform/LazyLibrary.h"
#include "platform/Paths.h"
#include "platform/Spawn.h"

#include <QRandomGenerator>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray enc(const QString& s) { return platform::EncodeName(s); }

// One thing to pack: where it is on disk and its name inside the archive.
struct Source {
    QString path;
    QString name;
};

// The sources and everything below the folders among them, links kept as links.
bool collect(const QString& path, const QString& name, std::vector<Source>& out, QString& error)
{
    struct stat st;
    if (::lstat(enc(path).constData(), &st) != 0) {
        error = ArkPathErrorText(path, errno);
        return false;
    }
    out.push_back({path, name});
    if (!S_ISDIR(st.st_mode))
        return true;
    DIR* d = ::opendir(enc(path).constData());
    if (!d) {
        error = ArkPathErrorText(path, errno);
        return false;
    }
    std::vector<QString> names;
    while (struct dirent* de = ::readdir(d)) {
        if (qstrcmp(de->d_name, ".") == 0 || qstrcmp(de->d_name, "..") == 0)
            continue;
        names.push_back(platform::DecodeName(de->d_name));
    }
    ::closedir(d);
    for (const QString& n : names)
        if (!collect(platform::JoinPath(path, n), name + u'/' + n, out, error))
            return false;
    return true;
}

// A libarchive writer to a file descriptor that reports a write error with its errno.
struct ZipWriter {
    struct archive* a = nullptr;
    ~ZipWriter()
    {
        if (a)
            archive_write_free(a);
    }
};

// The lower-cased extension of the path's last component, without its dot.
QString suffixOf(const QString& path)
{
    const QString name = platform::LastComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

QString libraryText(struct archive* a)
{
    const char* s = a ? archive_error_string(a) : nullptr;
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

// The parts of building that need the archive's private members.
class TKRArchiveBuilder {
public:
    explicit TKRArchiveBuilder(TKRArchive& a) : A(a) {}
    bool Zip();
    bool External(TKRArchiveKind kind);

private:
    QString AbsoluteSource(const QString& s) const
    {
        return s.startsWith(u'/') ? s : platform::JoinPath(A.FSourceFolder, s);
    }
    bool CopyOldEntries(struct archive* w, const QString& oldPath, const std::function<bool(const QString&)>& skip, QString& error);
    // Writes the new ZIP into fd: the kept entries of the old one (when it exists), then the
    // sources; false with the reason in FCompressError.
    bool WriteZip(int fd, const QString& target, bool exists, const std::vector<Source>& sources, quint64 total);
    // The passphrase callbacks of the old archive's reader and of the writer: the password
    // given, else the user's answer (the writer takes what the reader was last given, which
    // opened the old entries).
    static const char* ReaderPassphrase(struct archive*, void* data);
    static const char* WriterPassphrase(struct archive*, void* data);
    TKRArchive& A;
    QString FPasswordName;
    bool FGiven = false;
    QByteArray FReaderPassword, FWriterPassword;
};

namespace {

const char* EncryptionOption(archivesums::ZipProtection p)
{
    // The writer has no AES-192: such an archive is written with the stronger AES-256.
    return p == archivesums::zpTraditional ? "zip:encryption=zipcrypt"
         : p == archivesums::zpAes128      ? "zip:encryption=aes128"
                                           : "zip:encryption=aes256";
}

// How a ZIP's entries are protected, as one method for the whole archive; the reason when they
// cannot be written back as they are (several methods, some entries open and some not, or a
// method the writer lacks), else empty.
QString ProtectionOf(const QString& path, archivesums::ZipProtection& protection)
{
    protection = archivesums::zpNone;
    const QString cannot = LangText(QStringLiteral("ARC_CANNOTPROTECT"),
                                    QStringLiteral("Its entries are protected in a way that cannot be written back here."));
    // A directory that cannot be read says nothing of how the entries are protected: it is not
    // taken for an open archive, whose entries would be written back in the clear.
    QHash<QByteArray, archivesums::ZipProtection> entries;
    if (!archivesums::ReadZipProtection(path, entries))
        return cannot;
    bool first = true, mixed = false;
    for (const archivesums::ZipProtection p : std::as_const(entries)) {
        if (!first && p != protection)
            mixed = true;
        protection = p;
        first = false;
    }
    if (mixed || protection == archivesums::zpOther)
        return cannot;
    if (protection == archivesums::zpNone)
        return {};
    // The library may be built without the ciphers.
    struct archive* w = archive_write_new();
    archive_write_set_format_zip(w);
    const bool can = archive_write_set_options(w, EncryptionOption(protection)) == ARCHIVE_OK;
    const QString why = libraryText(w);
    archive_write_free(w);
    return can ? QString() : cannot + u'\n' + why;
}

} // namespace

const char* TKRArchiveBuilder::ReaderPassphrase(struct archive*, void* data)
{
    auto* b = static_cast<TKRArchiveBuilder*>(data);
    QString password;
    if (!b->FGiven && !b->A.FPassword.isEmpty()) {
        b->FGiven = true;
        password = b->A.FPassword;
    } else if (!b->A.NextPassword(b->FPasswordName, password)) {
        return nullptr;
    }
    b->FReaderPassword = password.toUtf8();
    return b->FReaderPassword.constData();
}

const char* TKRArchiveBuilder::WriterPassphrase(struct archive*, void* data)
{
    auto* b = static_cast<TKRArchiveBuilder*>(data);
    QString password = b->A.FPassword;
    if (password.isEmpty() && !b->A.NextPassword(b->FPasswordName, password))
        return nullptr;
    b->FWriterPassword = password.toUtf8();
    return b->FWriterPassword.constData();
}

QString TKRArchive::ZipRewriteObstacle(const QString& path)
{
    if (!platform::LoadArchive(nullptr))
        return ArkErrorText(arkUnsupported);
    archivesums::ZipProtection protection;
    return ProtectionOf(path, protection);
}

bool TKRArchive::DeleteEntries(const QStringList& innerPaths)
{
    FCompressError.clear();
    if (suffixOf(FFileName) != u"zip") {
        FCompressError = ArkErrorText(arkUnsupported);
        return false;
    }
    FRemove.clear();
    FRemoveStored.clear();
    for (const QString& p : innerPaths) {
        // A marked entry (one that leads out) goes by its stored name, and only itself.
        if (IsUnsafeKey(p)) {
            QString stored = StoredNameOfUnsafeKey(p);
            while (stored.endsWith(u'/'))
                stored.chop(1);
            FRemoveStored << stored;
            continue;
        }
        QString key = platform::CleanPath(p);
        while (key.startsWith(u'/'))
            key.remove(0, 1);
        if (!key.isEmpty())
            FRemove << key;
    }
    if (FRemove.isEmpty() && FRemoveStored.isEmpty())
        return true;
    FSelection.clear();
    TKRArchiveBuilder b(*this);
    const bool ok = b.Zip();
    FRemove.clear();
    FRemoveStored.clear();
    return ok;
}

bool TKRArchive::Compress()
{
    FCompressError.clear();
    const QString ext = suffixOf(FFileName);
    TKRArchiveBuilder b(*this);
    if (ext == u"zip")
        return b.Zip();
    if (ext == u"7z")
        return b.External(akSevenZip);
    if (ext == u"arj")
        return b.External(akARJ);
    if (ext == u"rar")
        return b.External(akRAR);
    if (ext == u"alz")
        return b.External(akALZ);
    FCompressError = ArkErrorText(arkUnsupported);
    return false;
}

bool TKRArchiveBuilder::CopyOldEntries(struct archive* w, const QString& oldPath, const std::function<bool(const QString&)>& skip,
                                       QString& error)
{
    struct archive* r = archive_read_new();
    archive_read_support_filter_all(r);
    archive_read_support_format_zip(r);
    archive_read_set_passphrase_callback(r, this, &TKRArchiveBuilder::ReaderPassphrase);
    struct Free {
        struct archive* r;
        ~Free() { archive_read_free(r); }
    } freeReader{r};
    if (archive_read_open_filename(r, enc(oldPath).constData(), 1 << 20) != ARCHIVE_OK) {
        error = ArkErrorText(arkCannotOpen) + u'\n' + libraryText(r);
        return false;
    }
    struct archive_entry* e;
    std::vector<char> buf(1 << 18);
    for (;;) {
        const int rr = archive_read_next_header(r, &e);
        if (rr == ARCHIVE_EOF)
            return true;
        if (rr < ARCHIVE_WARN || A.FCancel) {
            error = A.FCancel ? Win32ErrorText(ERROR_CANCELLED) : ArkErrorText(arkExtractFailed) + u'\n' + libraryText(r);
            return false;
        }
        const char* p = archive_entry_pathname(e);
        QString key = p ? platform::DecodeName(p) : QString();
        while (key.endsWith(u'/'))
            key.chop(1);
        if (skip(key))
            continue;
        // The data is read first: an encrypted entry's password is known (and checked) before
        // the writer needs it for the header.
        la_ssize_t n = archive_read_data(r, buf.data(), buf.size());
        if (n < 0) {
            error = A.FCancel ? Win32ErrorText(ERROR_CANCELLED) : ArkErrorText(arkExtractFailed) + u'\n' + libraryText(r);
            return false;
        }
        if (archive_write_header(w, e) < ARCHIVE_WARN) {
            error = ArkCompressErrorText(arkWriteFailed, A.FFileName) + u'\n' + libraryText(w);
            return false;
        }
        for (bool first = true;; first = false) {
            if (!first)
                n = archive_read_data(r, buf.data(), buf.size());
            if (n == 0)
                break;
            if (n < 0) {
                error = ArkErrorText(arkExtractFailed) + u'\n' + libraryText(r);
                return false;
            }
            if (archive_write_data(w, buf.data(), size_t(n)) != n) {
                error = ArkCompressErrorText(arkWriteFailed, A.FFileName) + u'\n' + libraryText(w);
                return false;
            }
        }
    }
}

bool TKRArchiveBuilder::Zip()
{
    if (A.FSelection.isEmpty() && A.FRemove.isEmpty() && A.FRemoveStored.isEmpty())
        return true;
    if (!platform::LoadArchive(&A.FCompressError))
        return false;
    std::vector<Source> sources;
    for (const QString& s : A.FSelection) {
        const QString path = AbsoluteSource(s);
        // Names inside are relative to the folder the sources were picked in, below the inner
        // folder they are added to.
        QString name = s.startsWith(u'/') ? platform::LastComponent(s) : platform::CleanPath(s);
        if (!A.FTargetFolder.isEmpty())
            name = A.FTargetFolder + u'/' + name;
        if (!collect(path, name, sources, A.FCompressError))
            return false;
    }
    quint64 total = 0;
    for (const Source& s : sources) {
        struct stat st;
        if (::lstat(enc(s.path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            total += quint64(st.st_size);
    }
    if (A.OnProgress) {
        A.OnProgress(&A, apTotalSize, QString(), qint64(total));
        A.OnProgress(&A, apItemCount, QString(), qint64(sources.size()));
    }

    // The new archive is written unnamed beside the target and takes its place only when
    // complete, so an old archive stays whole whatever happens meanwhile, and a writer killed
    // on the way leaves nothing (or, where the file system has no unnamed files, a temporary
    // named after it, which the next rebuild in that folder removes).
    const QString target = AbsoluteSource(A.FFileName);
    const QByteArray name = enc(platform::LastComponent(target));
    const int dir = KRFileSys::OpenFolder(KRFileSys::ParentOf(target));
    if (dir < 0) {
        A.FCompressError = ArkCompressErrorText(arkCannotCreate, target) + u'\n' + ArkPathErrorText(KRFileSys::ParentOf(target), errno);
        return false;
    }
    struct CloseDir {
        int fd;
        ~CloseDir() { ::close(fd); }
    } closeDir{dir};
    KRFileSys::RemoveStaleTemporaries(dir);
    struct stat old {};
    const bool exists = ::fstatat(dir, name.constData(), &old, 0) == 0;
    if (!exists && !(A.FRemove.isEmpty() && A.FRemoveStored.isEmpty())) {
        A.FCompressError = ArkErrorText(arkCannotOpen) + u'\n' + Win32ErrorText(ERROR_FILE_NOT_FOUND);
        return false;
    }
    bool started = false, written = false;
    auto fill = [&](int fd) -> DWORD {
        started = true;
        written = WriteZip(fd, target, exists, sources, total);
        return written ? ERROR_SUCCESS : ERROR_CANCELLED;
    };
    // A changed archive keeps who may read it: its mode, owner and group go to the new one.
    const DWORD r = exists ? KRFileSys::ReplaceFileAt(dir, name, old, true, fill)
                           : KRFileSys::WriteNewFileAt(dir, name, 0666, false, true, fill);
    if (r == ERROR_SUCCESS)
        return true;
    if (!started)
        A.FCompressError = ArkCompressErrorText(arkCannotCreate, target) + QStringLiteral("\n\"")
                           + platform::VisibleName(KRFileSys::ParentOf(target)) + QStringLiteral("\": ") + Win32ErrorText(r);
    else if (written)
        A.FCompressError = Win32ErrorText(r); // the data did not reach the disk, or the name
    return false;
}

bool TKRArchiveBuilder::WriteZip(int fd, const QString& target, bool exists, const std::vector<Source>& sources, quint64 total)
{
    ZipWriter z;
    z.a = archive_write_new();
    archive_write_set_format_zip(z.a);
    archive_write_set_options(z.a, "zip:compression=deflate");
    // libarchive's level 0 stores instead of deflating: "fast" is level 1.
    const char* level = A.FLevel == 0 ? "zip:compression-level=9" : A.FLevel == 2 ? "zip:compression-level=1" : "zip:compression-level=6";
    archive_write_set_options(z.a, level);
    // A protected archive stays protected as it was: the old entries and the new ones go in
    // with its own method and password (the writer has one method for all of them, so an
    // archive protected in more than one way is not written at all).  A new or plain archive
    // given a password gets AES-256.
    archivesums::ZipProtection protection = archivesums::zpNone;
    if (exists) {
        const QString obstacle = ProtectionOf(target, protection);
        if (!obstacle.isEmpty()) {
            A.FCompressError = obstacle;
            return false;
        }
    }
    if (protection == archivesums::zpNone && !A.FPassword.isEmpty())
        protection = archivesums::zpAes256;
    if (protection != archivesums::zpNone) {
        FPasswordName = platform::LastComponent(target);
        if (archive_write_set_options(z.a, EncryptionOption(protection)) != ARCHIVE_OK
            || archive_write_set_passphrase_callback(z.a, this, &TKRArchiveBuilder::WriterPassphrase) != ARCHIVE_OK) {
            A.FCompressError = ArkErrorText(arkUnsupported) + u'\n' + libraryText(z.a);
            return false;
        }
    }
    if (archive_write_open_fd(z.a, fd) != ARCHIVE_OK) {
        A.FCompressError = ArkCompressErrorText(arkCannotCreate, target) + u'\n' + libraryText(z.a);
        return false;
    }
    auto fail = [&](const QString& what) {
        A.FCompressError = what;
        archive_write_close(z.a);
        return false;
    };
    auto writeError = [&](const QString& item) {
        const int e = archive_errno(z.a);
        const QString why = e == ENOSPC || e == EDQUOT ? ArkPathErrorText(target, e) : ArkCompressErrorText(arkWriteFailed, target) + u'\n' + libraryText(z.a);
        return fail(why + u'\n' + item);
    };
    if (exists) {
        QSet<QString> replaced;
        for (const Source& s : sources)
            replaced.insert(s.name);
        const QStringList& removed = A.FRemove;
        auto skip = [&](const QString& key) {
            if (replaced.contains(key) || A.FRemoveStored.contains(key))
                return true;
            // A name that leads out is listed apart, and goes only by its own removal.
            if (!removed.isEmpty() && !TKRExtractTarget::CheckInnerPath(key, nullptr).isEmpty())
                return false;
            for (const QString& r : removed)
                if (key == r || (key.startsWith(r) && key.size() > r.size() && key[r.size()] == u'/'))
                    return true;
            return false;
        };
        QString error;
        if (!CopyOldEntries(z.a, target, skip, error))
            return fail(error);
    }

    std::vector<char> buf(1 << 18);
    quint64 doneBytes = 0;
    int lastPct = -1;
    for (const Source& s : sources) {
        if (A.FCancel)
            return fail(Win32ErrorText(ERROR_CANCELLED));
        struct stat st;
        if (::lstat(enc(s.path).constData(), &st) != 0)
            return fail(ArkPathErrorText(s.path, errno));
        if (A.OnProgress)
            A.OnProgress(&A, apStartFile, s.name, S_ISREG(st.st_mode) ? qint64(st.st_size) : 0);
        struct archive_entry* e = archive_entry_new();
        struct FreeEntry {
            struct archive_entry* e;
            ~FreeEntry() { archive_entry_free(e); }
        } freeEntry{e};
        archive_entry_copy_pathname(e, enc(s.name).constData());
        archive_entry_copy_stat(e, &st);
        int in = -1;
        if (S_ISLNK(st.st_mode)) {
            QByteArray link(qsizetype(st.st_size) + 1, 0);
            const ssize_t n = ::readlink(enc(s.path).constData(), link.data(), size_t(link.size()));
            archive_entry_copy_symlink(e, QByteArray(link.constData(), n > 0 ? n : 0).constData());
        } else if (S_ISREG(st.st_mode)) {
            in = ::open(enc(s.path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (in < 0)
                return fail(ArkPathErrorText(s.path, errno));
        } else if (!S_ISDIR(st.st_mode)) {
            continue; // devices, pipes and sockets have no place in a ZIP
        }
        struct CloseIn {
            int fd;
            ~CloseIn()
            {
                if (fd >= 0)
                    ::close(fd);
            }
        } closeIn{in};
        if (archive_write_header(z.a, e) < ARCHIVE_WARN)
            return writeError(s.name);
        while (in >= 0) {
            const ssize_t n = ::read(in, buf.data(), buf.size());
            if (n == 0)
                break;
            if (n < 0)
                return fail(ArkPathErrorText(s.path, errno));
            if (archive_write_data(z.a, buf.data(), size_t(n)) != n)
                return writeError(s.name);
            doneBytes += quint64(n);
            const int pct = total ? int(doneBytes * 100 / total) : 100;
            if (pct != lastPct && A.OnProgress) {
                lastPct = pct;
                A.OnProgress(&A, apProgress, QString(), pct);
            }
            if (A.FCancel)
                return fail(Win32ErrorText(ERROR_CANCELLED));
        }
    }
    if (archive_write_close(z.a) != ARCHIVE_OK)
        return writeError(platform::LastComponent(target));
    return true;
}

bool TKRArchiveBuilder::External(TKRArchiveKind kind)
{
    if (!platform::IsProgramFile(A.FExternalProgram)) {
        A.FCompressError = LangText("ARC_NOPROGRAM", "The archiver program \"%s\" cannot be started.").replace(QLatin1String("%s"), A.FExternalProgram);
        return false;
    }
    const QString archive = AbsoluteSource(A.FFileName);
    const bool move = A.FOptions & 0x10, freshen = A.FOptions & 0x04, update = A.FOptions & 0x08;
    const bool recursive = A.FOptions & 0x02;
    const bool password = !A.FPassword.isEmpty();
    QStringList args;
    // The list file: one source a line, in the private temporary folder, made exclusively.  A
    // name holding a line break cannot be written into it and is refused.
    QTemporaryFile list(OwnTempTemplate(QStringLiteral("KRArc"), QStringLiteral(".lst")));
    if (kind != akALZ) {
        if (!list.open()) {
            A.FCompressError = ArkCompressErrorText(arkCannotCreate, archive) + u'\n' + list.errorString();
            return false;
        }
        QByteArray text;
        if (kind == akRAR)
            text = QByteArray("\xFF\xFE");
        else if (kind == akSevenZip)
            text = QByteArray("\xEF\xBB\xBF");
        for (const QString& s : A.FSelection) {
            if (s.contains(u'\n') || s.contains(u'\r')) {
                A.FCompressError = LangText("ARC_LINEBREAK", "A name holding a line break cannot be handed to the archiver:") + u'\n' + platform::VisibleName(s);
                return false;
            }
            // The list files of RAR and 7z hold text (UTF-16, UTF-8): a name whose bytes are no
            // text cannot be written there, and the archiver would pack another file or none.
            if (kind != akARJ && platform::HasEscapedBytes(s)) {
                A.FCompressError = LangText("ARC_NOTTEXT", "This name is not valid text and cannot be handed to the archiver:") + u'\n'
                                   + platform::VisibleName(s);
                return false;
            }
            QString line = s;
            if (kind == akARJ && quaneShell::FolderExists(AbsoluteSource(s)))
                line = platform::JoinPath(s, QStringLiteral("*.*"));
            // The archivers here read lines ending in LF; a CR would become part of the name.
            if (kind == akRAR) {
                const QString l = line + u'\n';
                text.append(reinterpret_cast<const char*>(l.utf16()), l.size() * 2);
            } else {
                text += enc(line) + '\n';
            }
        }
        if (list.write(text) != text.size() || !list.flush()) {
            A.FCompressError = ArkCompressErrorText(arkWriteFailed, archive) + u'\n' + list.errorString();
            return false;
        }
        list.close();
    }
    const int levels[3][3] = {{5, 3, 0}, {9, 5, 0}, {1, 1, 0}}; // RAR, 7z, ARJ: best, normal, fast
    const int lv = std::clamp(A.FLevel, 0, 2);
    switch (kind) {
    case akRAR:
        args << (move ? "m" : freshen ? "f" : update ? "u" : "a");
        if (recursive)
            args << "-r";
        if (A.FVolumeSize > 0)
            args << QStringLiteral("-v%1").arg(A.FVolumeSize / 1000);
        if (password)
            args << "-p";
        args << QStringLiteral("-m%1").arg(levels[0][lv]) << "-scul" << archive << u'@' + list.fileName();
        break;
    case akSevenZip:
        args << "u" << "-y";
        if (recursive)
            args << "-r";
        if (A.FVolumeSize > 0)
            args << QStringLiteral("-v%1k").arg(A.FVolumeSize / 1000);
        if (password)
            args << "-p";
        args << QStringLiteral("-mx%1").arg(levels[1][lv]) << archive << u'@' + list.fileName();
        break;
    case akARJ:
        args << (move ? "m" : freshen ? "f" : update ? "u" : "a") << "-y";
        if (recursive)
            args << "-r";
        if (A.FVolumeSize > 0)
            args << QStringLiteral("-v%1").arg(A.FVolumeSize);
        args << QStringLiteral("-m%1").arg(levels[2][lv]) << archive << u'!' + list.fileName();
        break;
    case akALZ: {
        args << (move ? "-d" : "-a");
        if (!recursive)
            args << "-xr";
        if (A.FVolumeSize > 0)
            args << QStringLiteral("-v%1kb").arg(A.FVolumeSize / 1000);
        if (password)
            args << "-p";
        args << QStringLiteral("-m%1").arg(A.FLevel == 0 ? 0 : A.FLevel == 1 ? 1 : 4);
        args << A.FSelection << archive;
        break;
    }
    default:
        return false;
    }
    // Names reach the archiver as their exact bytes.
    platform::ChildProcess p;
    if (!p.Start(A.FExternalProgram, args, A.FSourceFolder.isEmpty() ? KRFileSys::ParentOf(archive) : A.FSourceFolder,
                 {.InputPipe = true, .CaptureOutput = true, .Errors = platform::ChildProcess::ErrorsWithOutput})) {
        A.FCompressError = LangText("ARC_NOPROGRAM", "The archiver program \"%s\" cannot be started.").replace(QLatin1String("%s"), A.FExternalProgram);
        return false;
    }
    // The archiver's prompt takes the password (twice where it asks to confirm it).
    if (password) {
        const QByteArray pw = A.FPassword.toUtf8() + '\n';
        p.Write(pw + pw);
    }
    p.CloseInput();
    while (p.Pump(100)) {
        if (A.FCancel) {
            p.Kill();
            p.WaitForFinished(5000);
            A.FCompressError = Win32ErrorText(ERROR_CANCELLED);
            return false;
        }
    }
    const QByteArray output = p.TakeOutput();
    if (!p.NormalExit() || p.ExitCode() != 0) {
        A.FCompressError = LangText("ARC_ARCHIVERFAILED", "The archiver ended with status %d.").replace(QLatin1String("%d"), QString::number(p.ExitCode()))
                           + u'\n' + QString::fromLocal8Bit(output.right(2000)).trimmed();
        return false;
    }
    return true;
}
