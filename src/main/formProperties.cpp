#include "main/formProperties.h"

#include "controls/KRDateSizeText.h"
#include "panels/CalcFolderSize.h"
#include "platform/FileOps.h"
#include "platform/MountTable.h"
#include "platform/NameCodec.h"
#include "platform/Paths.h"
#include "shell/LangManager.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString modeText(unsigned mode)
{
    QString t(10, u'-');
    switch (mode & S_IFMT) {
    case S_IFDIR: t[0] = u'd'; break;
    case S_IFLNK: t[0] = u'l'; break;
    case S_IFCHR: t[0] = u'c'; break;
    case S_IFBLK: t[0] = u'b'; break;
    case S_IFIFO: t[0] = u'p'; break;
    case S_IFSOCK: t[0] = u's'; break;
    default: break;
    }
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        if (mode & (0400u >> i))
            t[i + 1] = QLatin1Char(rwx[i]);
    auto special = [&](unsigned bit, int pos, QChar on, QChar onNoExec) {
        if (mode & bit)
            t[pos] = t[pos] == u'-' ? onNoExec : on;
    };
    special(S_ISUID, 3, u's', u'S');
    special(S_ISGID, 6, u's', u'S');
    special(S_ISVTX, 9, u't', u'T');
    return t;
}

QDateTime fromStatx(const struct statx_timestamp& ts)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

QString userName(unsigned uid)
{
    std::vector<char> buf(16384);
    struct passwd pw, *found = nullptr;
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

QString groupName(unsigned gid)
{
    std::vector<char> buf(16384);
    struct group gr, *found = nullptr;
    if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

// What one folder adds to the totals: its own entry and everything the folder-size walk counts
// below it (the same rules as the sizes the panes show).
void addFolder(TKRTreeTotals& t, const TKRFolderSize& m)
{
    t.Files += std::uint64_t(m.Files);
    t.Folders += 1 + std::uint64_t(m.Folders);
    t.Bytes += m.Bytes;
    t.BytesOnDisk += m.Allocated;
    t.Unreadable += std::uint64_t(m.Unreadable);
}

} // namespace

TKRPathFacts ReadPathFacts(const QString& path)
{
    TKRPathFacts f;
    f.Name = path == u"/" ? path : KRFileSys::FileNameOf(path);
    f.Folder = KRFileSys::ParentOf(path);
    struct statx sx;
    if (::statx(AT_FDCWD, platform::EncodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        f.Error = errno;
        return f;
    }
    f.Exists = true;
    f.IsFolder = S_ISDIR(sx.stx_mode);
    f.IsLink = S_ISLNK(sx.stx_mode);
    f.Mode = sx.stx_mode & 07777;
    f.ModeText = modeText(sx.stx_mode);
    f.Uid = sx.stx_uid;
    f.Gid = sx.stx_gid;
    f.Owner = userName(f.Uid);
    f.Group = groupName(f.Gid);
    f.Size = sx.stx_size;
    f.SizeOnDisk = std::uint64_t(sx.stx_blocks) * 512u;
    f.Modified = fromStatx(sx.stx_mtime);
    f.Accessed = fromStatx(sx.stx_atime);
    f.Changed = fromStatx(sx.stx_ctime);
    if (sx.stx_mask & STATX_BTIME)
        f.Born = fromStatx(sx.stx_btime);
    if (f.IsLink) {
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(platform::EncodeName(path).constData(), target.data(), size_t(target.size()));
        if (n >= 0)
            f.LinkTarget = platform::DecodeName(target.left(n));
        f.TypeText = LangText(QStringLiteral("PROP_LINK"), QStringLiteral("Symbolic link"));
    } else if (f.IsFolder) {
        f.MimeType = QStringLiteral("inode/directory");
        f.TypeText = LangText(QStringLiteral("PROP_FOLDER"), QStringLiteral("Folder"));
    } else {
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
        f.MimeType = mime.name();
        f.TypeText = mime.comment().isEmpty() ? mime.name() : mime.comment();
    }
    const auto mounts = platform::CurrentMountTablePtr();
    // The mount's own entry, also where a bind or system mount is no drive.
    const platform::MountEntry* best = nullptr;
    for (const platform::MountEntry& e : mounts->Entries()) {
        const QString& mp = e.MountPoint;
        const bool holds = mp == u"/" || path == mp || path.startsWith(mp + u'/');
        if (holds && (!best || mp.size() >= best->MountPoint.size()))
            best = &e;
    }
    if (best) {
        f.MountPoint = best->MountPoint;
        f.FsType = best->FsType;
    }
    return f;
}

TKRTreeTotals CountTree(const QStringList& paths, const std::atomic<bool>& stop,
                        const std::function<void(const TKRTreeTotals&)>& progress)
{
    TKRTreeTotals totals;
    std::set<std::pair<dev_t, ino_t>> linked; // plain entries with several links, counted
    for (const QString& p : paths) {
        if (stop.load())
            break;
        struct stat st;
        if (::lstat(platform::EncodeName(p).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const TKRTreeTotals before = totals;
            const TKRFolderSize m = TKRCalcFolderSize::Measure(p, &stop, [&](const TKRFolderSize& part) {
                if (!progress)
                    return;
                TKRTreeTotals now = before;
                addFolder(now, part);
                progress(now);
            });
            if (!m.Path.isEmpty()) // gone meanwhile: nothing to count
                addFolder(totals, m);
            continue;
        }
        if (st.st_nlink > 1 && !linked.insert({st.st_dev, st.st_ino}).second)
            continue;
        ++totals.Files;
        totals.Bytes += std::uint64_t(st.st_size);
        totals.BytesOnDisk += std::uint64_t(st.st_blocks) * 512u;
    }
    totals.Stopped = stop.load();
    return totals;
}

// ---- the window -------------------------------------------------------------------------------

namespace {

// A scroll area that asks for all its rows need (a plain one stops at a few dozen characters)
// and lets the window make it as small as the screen requires.
class TKRRowsArea : public QScrollArea {
public:
    explicit TKRRowsArea(QWidget* parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
    }
    QSize sizeHint() const override
    {
        QSize inner = widget() ? widget()->sizeHint() : QSize();
        // Rows wider than the screen will scroll sideways: room for that bar below them.
        if (const QScreen* s = screen(); s && inner.width() > s->availableGeometry().width())
            inner.rheight() += horizontalScrollBar()->sizeHint().height();
        return inner + QSize(2 * frameWidth(), 2 * frameWidth());
    }
};

} // namespace

TfProperties::TfProperties(const QString& folder, const QStringList& names, QWidget* parent)
    : QDialog(parent), FStop(std::make_shared<std::atomic<bool>>(false))
{
    setObjectName(QStringLiteral("fProperties"));
    auto* layout = new QVBoxLayout(this);
    // The rows scroll inside the window: a long name or path never makes the window wider than
    // the screen, so its title bar and Close button stay in reach.
    auto* body = new QWidget;
    FForm = new QFormLayout(body);
    FForm->setContentsMargins(0, 0, 0, 0);
    auto* rows = new TKRRowsArea(this);
    rows->setObjectName(QStringLiteral("Rows"));
    rows->setWidget(body);
    FRows = rows;
    layout->addWidget(rows, 1);
    QStringList paths;
    for (const QString& n : names)
        paths << (n.startsWith(u'/') ? n : platform::JoinPath(folder, n));
    const QLocale locale;
    auto sizeText = [&](std::uint64_t n) {
        return QStringLiteral("%1 (%2 %3)").arg(SizeToAutoStr(n), locale.toString(qulonglong(n)),
                                                 LangText(QStringLiteral("PROP_BYTES"), QStringLiteral("bytes")));
    };
    auto timeText = [&](const QDateTime& t) { return t.isValid() ? locale.toString(t, QLocale::LongFormat) : QString(); };
    bool countFolders = false;
    if (paths.size() == 1) {
        const TKRPathFacts f = ReadPathFacts(paths.first());
        // Names and paths read as the panes show them: a byte that is not UTF-8 as \xNN.
        const QString name = platform::VisibleName(f.Name);
        setWindowTitle(LangFormat(LangText(QStringLiteral("TITLE_PROPERTIES"), QStringLiteral("%s Properties")), name));
        AddRow(QStringLiteral("Name"), LangText(QStringLiteral("PROP_NAME"), QStringLiteral("Name:")), name);
        if (!f.Exists) {
            AddRow(QStringLiteral("Error"), QString(), QString::fromLocal8Bit(strerror(f.Error)));
        } else {
            AddRow(QStringLiteral("Type"), LangText(QStringLiteral("PROP_TYPE"), QStringLiteral("Type:")),
                   f.MimeType.isEmpty() || f.IsFolder ? f.TypeText : QStringLiteral("%1 (%2)").arg(f.TypeText, f.MimeType));
            AddRow(QStringLiteral("Location"), LangText(QStringLiteral("PROP_LOCATION"), QStringLiteral("Location:")), platform::VisibleName(f.Folder));
            if (f.IsLink)
                AddRow(QStringLiteral("LinkTarget"), LangText(QStringLiteral("PROP_TARGET"), QStringLiteral("Link target:")), platform::VisibleName(f.LinkTarget));
            if (!f.IsFolder) {
                AddRow(QStringLiteral("Size"), LangText(QStringLiteral("PROP_SIZE"), QStringLiteral("Size:")), sizeText(f.Size));
                AddRow(QStringLiteral("SizeOnDisk"), LangText(QStringLiteral("PROP_SIZEONDISK"), QStringLiteral("Size on disk:")),
                       sizeText(f.SizeOnDisk));
            }
            AddRow(QStringLiteral("Owner"), LangText(QStringLiteral("PROP_OWNER"), QStringLiteral("Owner:")),
                   QStringLiteral("%1 (%2)").arg(f.Owner).arg(f.Uid));
            AddRow(QStringLiteral("Group"), LangText(QStringLiteral("PROP_GROUP"), QStringLiteral("Group:")),
                   QStringLiteral("%1 (%2)").arg(f.Group).arg(f.Gid));
            AddRow(QStringLiteral("Mode"), LangText(QStringLiteral("PROP_MODE"), QStringLiteral("Permissions:")),
                   QStringLiteral("%1 (%2)").arg(f.ModeText, QString::number(f.Mode, 8).rightJustified(4, u'0')));
            AddRow(QStringLiteral("Modified"), LangText(QStringLiteral("PROP_MODIFIED"), QStringLiteral("Modified:")), timeText(f.Modified));
            AddRow(QStringLiteral("Accessed"), LangText(QStringLiteral("PROP_ACCESSED"), QStringLiteral("Accessed:")), timeText(f.Accessed));
            AddRow(QStringLiteral("Changed"), LangText(QStringLiteral("PROP_CHANGED"), QStringLiteral("Status changed:")), timeText(f.Changed));
            if (f.Born.isValid())
                AddRow(QStringLiteral("Born"), LangText(QStringLiteral("PROP_CREATED"), QStringLiteral("Created:")), timeText(f.Born));
            AddRow(QStringLiteral("Mount"), LangText(QStringLiteral("PROP_MOUNT"), QStringLiteral("On the mount:")),
                   QStringLiteral("%1 (%2)").arg(f.MountPoint, f.FsType));
            countFolders = f.IsFolder;
        }
    } else {
        setWindowTitle(LangText(QStringLiteral("TITLE_PROPERTIES_MANY"), QStringLiteral("Properties")));
        AddRow(QStringLiteral("Name"), LangText(QStringLiteral("PROP_ITEMS"), QStringLiteral("Items:")),
               LangFormat(LangText(QStringLiteral("PROP_ITEMCOUNT"), QStringLiteral("%d items in %s")), int(paths.size()), platform::VisibleName(folder)));
        countFolders = !paths.isEmpty();
    }
    if (countFolders) {
        lTotals = new QLabel(this);
        lTotals->setObjectName(QStringLiteral("Totals"));
        FForm->addRow(LangText(QStringLiteral("PROP_CONTAINS"), QStringLiteral("Contains:")), lTotals);
        ShowTotals({}, false);
        FCounting = true;
        QPointer<TfProperties> self(this);
        auto stop = FStop;
        // One folder's totals are of what it holds: the folder itself is not one of them.
        const bool inside = paths.size() == 1;
        FCounter = std::thread([self, stop, paths, inside] {
            auto post = [self, inside](TKRTreeTotals t, bool done) {
                if (inside && t.Folders > 0)
                    --t.Folders;
                QMetaObject::invokeMethod(qApp, [self, t, done] {
                    if (self)
                        self->ShowTotals(t, done);
                }, Qt::QueuedConnection);
            };
            const TKRTreeTotals t = CountTree(paths, *stop, [&](const TKRTreeTotals& part) { post(part, false); });
            post(t, true);
        });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    btnAttributes = buttons->addButton(LangText(QStringLiteral("PROP_CHANGEATTR"), QStringLiteral("Change &Attributes...")),
                                       QDialogButtonBox::ActionRole);
    btnAttributes->setObjectName(QStringLiteral("btnAttributes"));
    connect(btnAttributes, &QPushButton::clicked, this, [this] {
        auto run = OnChangeAttributes;
        accept();
        if (run)
            run();
    });
    btnAttributes->setEnabled(false); // until a handler is set (below, by the one who shows it)
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

TfProperties::~TfProperties()
{
    // The counter stops at its next entry; one stuck in a folder that hangs is left to end
    // by itself, so that closing never waits for a dead mount.  It holds its own stop flag and
    // paths and reaches this window only through a guarded pointer on the main thread.
    FStop->store(true);
    if (FCounter.joinable())
        FCounter.detach();
}

void TfProperties::AddRow(const QString& key, const QString& label, const QString& value)
{
    auto* l = new QLabel(value, this);
    l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FForm->addRow(label, l);
}

void TfProperties::ShowTotals(const TKRTreeTotals& t, bool done)
{
    FTotals = t;
    if (done)
        FCounting = false;
    QString text = LangFormat(LangText(QStringLiteral("PROP_TOTALS"), QStringLiteral("Files: %d, folders: %d; %s (%s on disk)")),
                              qulonglong(t.Files), qulonglong(t.Folders), SizeToAutoStr(t.Bytes), SizeToAutoStr(t.BytesOnDisk));
    if (t.Unreadable)
        text += u'\n' + LangFormat(LangText(QStringLiteral("PROP_UNREADABLE"),
                                            QStringLiteral("%d folders could not be read: the totals leave them out.")),
                                   qulonglong(t.Unreadable));
    if (!done)
        text += QStringLiteral(" ...");
    if (lTotals)
        lTotals->setText(text);
    // The count in, the row is as long as it gets: the window takes the room it needs.
    if (done)
        FitToRows();
}

void TfProperties::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Sized before it was shown, the rows' fonts and frame were guesses: measured again once
    // the desktop has framed the window.
    QTimer::singleShot(0, this, [this] { FitToRows(); });
}

void TfProperties::FitToRows()
{
    if (!isVisible())
        return;
    // The area's wish is kept by the layout until it is told that its rows changed.
    FRows->updateGeometry();
    layout()->activate();
    const QSize want = sizeHint().expandedTo(size());
    if (want == size())
        return;
    const QRect client(geometry().topLeft(), want);
    if (PlaceWindow)
        PlaceWindow(this, client);
    else
        resize(want);
}
