/*
 * Turns paths and file names into small integer icon indices, and indices into pictures of a
 * requested pixel size. An index is a position in m_entries, which is only ever appended to here,
 * so it can be kept and passed around. A path goes through stat and the MIME globs to an icon
 * name, then to an index; drawing resolves that index through m_icons and caches the finished
 * square in m_pixmaps. The entry table is guarded by m_mutex, while the icon, pixmap, thumbnail
 * and extension caches have no lock and must stay on one thread. TKRSysImageList adds a fixed size
 * and a per-extension cache on top of an owned or borrowed registry.
 */
#include "shell/KRSysImageList.h"
#include "platform/FileOps.h"
#include "platform/NameCodec.h"

#include <QMutexLocker>
#include <QPainter>
#include <stdexcept>
#include <sys/stat.h>

// Stands at global scope because Q_INIT_RESOURCE declares an external function and does not work
// inside a namespace.
static void initIconResources() { Q_INIT_RESOURCE(KRSysImageList); }

namespace quaneShell {

namespace {

QMimeDatabase& mimeDb()
{
    static QMimeDatabase db; // QMimeDatabase is safe to share between threads
    return db;
}

quint64 pixmapKey(int index, int px, int overlay)
{
    // Index in the high 32 bits, then 16 bits of size and 16 of overlay: index 3, px 16, overlay 0
    // gives 0x0000000300100001. A size must fit in 16 bits to keep keys distinct.
    return (quint64(quint32(index)) << 32) | (quint64(quint16(px)) << 16) | quint64(quint16(overlay + 1));
}

} // namespace

TKRShellImageList::TKRShellImageList()
{
    initIconResources();
    // Both indices are fixed here, so GetIconIndex can return them later without taking the lock.
    m_folderIndex = IconIndexOfName(QStringLiteral("folder"), QStringLiteral("inode-directory"));
    m_fileIndex = IconIndexOfName(QStringLiteral("text-x-generic"), QStringLiteral("application-octet-stream"));
}

TKRShellImageList::~TKRShellImageList() { ClearThumbnails(); }

QString TKRShellImageList::IconNameForFileName(const QString& name, QString* generic)
{
    // By the name's glob alone: mimeTypeForFile would stat the name.  Results are kept by
    // the part from the first dot on (".tar.gz"), which the globs match on; names without a
    // dot are nearly all distinct and are not kept.  The cache stops growing when full rather
    // than being emptied, so that a scroll never meets a cold cache.
    static QMutex lock;
    static QHash<QString, QPair<QString, QString>> cache;
    // The search starts at 1 so that a leading dot does not count: "a.tar.gz" gives ".tar.gz",
    // while ".profile" gives no key and is looked up afresh.
    const int dot = name.indexOf(QLatin1Char('.'), 1);
    const QString key = dot > 0 ? name.mid(dot).toLower() : QString();
    if (!key.isEmpty()) {
        QMutexLocker l(&lock);
        auto it = cache.constFind(key);
        if (it != cache.constEnd()) {
            if (generic)
                *generic = it->second;
            return it->first;
        }
    }
    // Runs outside the lock, so two threads may both miss the same key; the later insert then just
    // replaces the earlier one.
    const QList<QMimeType> types = mimeDb().mimeTypesForFileName(name);
    const QMimeType mt = types.isEmpty() ? mimeDb().mimeTypeForName(QStringLiteral("application/octet-stream")) : types.first();
    const QString icon = mt.iconName(), gen = mt.genericIconName();
    if (!key.isEmpty()) {
        QMutexLocker l(&lock);
        if (cache.size() < 4096)
            cache.insert(key, {icon, gen});
    }
    if (generic)
        *generic = gen;
    return icon;
}

int TKRShellImageList::IconIndexOfName(const QString& iconName, const QString& fallbackName)
{
    // Search and append share one lock, otherwise two threads could give the same name two
    // indices. The fallback of the first call for a name is kept; a different one passed later is
    // ignored.
    QMutexLocker lock(&m_mutex);
    auto it = m_byName.constFind(iconName);
    if (it != m_byName.constEnd())
        return it.value();
    const int index = int(m_entries.size());
    m_entries.push_back({iconName, fallbackName});
    m_byName.insert(iconName, index);
    return index;
}

// The attributes are only a hint: a successful stat overrides their directory bit, and a failed
// one, or a path that is not absolute, leaves it in force.
int TKRShellImageList::GetIconIndex(const QString& path, DWORD attributes, bool useFile, bool)
{
    bool dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool exec = false;
    if (useFile && path.startsWith(u'/')) {
        struct stat st {};
        const QByteArray native = platform::EncodeName(path);
        // Follows links, so a link to a folder gets the folder icon; OverlayOf adds the link
        // emblem separately.
        if (::stat(native.constData(), &st) == 0) {
            dir = S_ISDIR(st.st_mode);
            exec = S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
        }
    }
    if (dir)
        return m_folderIndex;
    QString generic;
    const QString name = IconNameForFileName(KRFileSys::FileNameOf(path), &generic);
    // The execute bit counts only when the name says nothing specific: an executable "backup" gets
    // the program icon, an executable "run.sh" keeps its script icon.
    if (exec && (name == QLatin1String("application-octet-stream") || name.isEmpty()))
        return IconIndexOfName(QStringLiteral("application-x-executable"), QStringLiteral("application-x-executable"));
    if (name.isEmpty())
        return m_fileIndex;
    return IconIndexOfName(name, generic);
}

int TKRShellImageList::OverlayOf(const QString& path)
{
    struct stat st {};
    // Uses lstat, since stat would report the target and never the link itself. A missing path
    // gives no overlay.
    const QByteArray native = platform::EncodeName(path);
    if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        return qovLink;
    return qovNone;
}

QString TKRShellImageList::IconName(int index) const
{
    // The name is copied out under the lock because an append on another thread may move the
    // entries.
    QMutexLocker lock(&m_mutex);
    if (index < 0 || index >= int(m_entries.size()))
        return QString();
    return m_entries[size_t(index)].name;
}

int TKRShellImageList::IconCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

// The shipped pictures stand in when the desktop's icon theme lacks a name.
QIcon TKRShellImageList::fallbackIcon(const QString& name)
{
    // An unrecognised name keeps "file". The folder test comes first and takes every "folder"
    // prefix, so "folder-remote" has to be singled out there to get the drive picture.
    QString file = QStringLiteral("file");
    if (name == QLatin1String("folder") || name.startsWith(QLatin1String("inode-directory")) || name.startsWith(QLatin1String("folder")))
        file = name == QLatin1String("folder-remote") ? QStringLiteral("drive") : QStringLiteral("folder");
    else if (name.startsWith(QLatin1String("drive")) || name.startsWith(QLatin1String("media")))
        file = QStringLiteral("drive");
    else if (name.startsWith(QLatin1String("image")))
        file = QStringLiteral("image");
    else if (name.contains(QLatin1String("executable")))
        file = QStringLiteral("executable");
    else if (name == QLatin1String("emblem-symbolic-link"))
        file = QStringLiteral("emblem-link");
    else if (name == QLatin1String("emblem-unreadable"))
        file = QStringLiteral("emblem-unreadable");
    return QIcon(QStringLiteral(":/korv/icons/%1.svg").arg(file));
}

QIcon TKRShellImageList::iconOf(int index)
{
    // The entry is copied so that the slow theme lookup below runs without holding the lock.
    Entry e;
    {
        QMutexLocker lock(&m_mutex);
        if (index < 0 || index >= int(m_entries.size()))
            return QIcon();
        e = m_entries[size_t(index)];
    }
    if (index >= int(m_icons.size()))
        m_icons.resize(size_t(index) + 1);
    QIcon& icon = m_icons[size_t(index)];
    // A null slot means not resolved yet. The order is theme name, theme fallback, then shipped
    // picture, chosen by the fallback when there is one because it names the family: "image-png"
    // with "image-x-generic" finds the image picture.
    if (icon.isNull()) {
        icon = QIcon::fromTheme(e.name);
        if (icon.isNull() && !e.fallback.isEmpty())
            icon = QIcon::fromTheme(e.fallback);
        if (icon.isNull())
            icon = fallbackIcon(e.fallback.isEmpty() ? e.name : e.fallback);
        // A theme can return an icon that is not null yet has no sizes and renders nothing; this
        // replaces it too.
        if (icon.isNull() || (icon.availableSizes().isEmpty() && icon.pixmap(16).isNull()))
            icon = fallbackIcon(e.name);
    }
    return icon;
}

int TKRShellImageList::PixelSize(TKRShellImageSize size) const
{
    switch (size) {
    case qsisSmall: return SmallSize;
    case qsisLarge: return LargeSize;
    case qsisExtraLarge: return ExtraLargeSize;
    case qsisJumbo: return JumboSize > 0 ? JumboSize : ExtraLargeSize;
    }
    // Reached only by a value outside the enumeration.
    return SmallSize;
}

bool TKRShellImageList::GetIconSize(TKRShellImageSize size, int* width, int* height) const
{
    const int px = PixelSize(size);
    if (width)
        *width = px;
    if (height)
        *height = px;
    return px > 0;
}

QPixmap TKRShellImageList::IconPixmap(int index, int px, int overlay)
{
    if (px <= 0)
        return QPixmap();
    // Overlays of 0 and below draw no emblem, so they share one cache entry.
    const quint64 key = pixmapKey(index, px, overlay > 0 ? overlay : 0);
    auto it = m_pixmaps.constFind(key);
    if (it != m_pixmaps.constEnd())
        return it.value();
    const QIcon icon = iconOf(index);
    // Failures are not cached, so a later call tries again.
    if (icon.isNull())
        return QPixmap();
    QPixmap pm = icon.pixmap(px, px);
    if (pm.isNull())
        return QPixmap();
    if (pm.width() != px || pm.height() != px) {
        // Themes lack some sizes; centre a smaller picture rather than stretching it.
        QPixmap square(px, px);
        square.fill(Qt::transparent);
        QPainter p(&square);
        // With px 48, a 32 by 32 picture is drawn unscaled at (8, 8), and a 64 by 32 one shrinks
        // to 48 by 24 and lands at (0, 12).
        const QPixmap fit = pm.width() > px || pm.height() > px
            ? pm.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation) : pm;
        p.drawPixmap((px - fit.width()) / 2, (px - fit.height()) / 2, fit);
        p.end();
        pm = square;
    }
    if (overlay > 0) {
        const int emblemIndex = overlay == qovLink
            ? IconIndexOfName(QStringLiteral("emblem-symbolic-link"))
            : IconIndexOfName(QStringLiteral("emblem-unreadable"));
        // The emblem takes half the side but at least 8 pixels: 24 for px 48, 8 for px 16. It sits
        // in the lower left corner.
        const int e = qMax(8, px / 2);
        const QPixmap emblem = iconOf(emblemIndex).pixmap(e, e);
        if (!emblem.isNull()) {
            QPainter p(&pm);
            p.drawPixmap(0, px - emblem.height(), emblem);
        }
    }
    m_pixmaps.insert(key, pm);
    return pm;
}

void TKRShellImageList::Draw(QPainter* p, TKRShellImageSize size, int x, int y, int index, bool dim,
                             bool dim2, int overlay)
{
    const QPixmap pm = IconPixmap(index, PixelSize(size), overlay);
    if (pm.isNull() || !p)
        return;
    // Either flag halves the opacity once, and both together do no more. The factor applies to the
    // painter's own opacity, 0.8 becoming 0.4, which is restored afterwards.
    const bool blend = dim2 || dim;
    const qreal old = p->opacity();
    if (blend)
        p->setOpacity(old * 0.5);
    p->drawPixmap(x, y, pm);
    if (blend)
        p->setOpacity(old);
}

QIcon TKRShellImageList::GetIcon(int index, TKRShellImageSize size, int overlay)
{
    const QPixmap pm = IconPixmap(index, PixelSize(size), overlay);
    return pm.isNull() ? QIcon() : QIcon(pm);
}

int TKRShellImageList::GetThumbnailIndex(const QString& key) const
{
    return m_thumbIndex.value(key, -1);
}

int TKRShellImageList::AddThumbnail(const QString& key, const QImage& image)
{
    return AddThumbnail(key, QPixmap::fromImage(image));
}

int TKRShellImageList::AddThumbnail(const QString& key, const QPixmap& pixmap)
{
    // A repeated key still stores its picture and returns a new index, but lookup keeps the first:
    // adding one key twice to an empty list returns 0 and 1, and GetThumbnailIndex gives 0.
    const int index = int(m_thumbs.size());
    m_thumbs.push_back(pixmap);
    if (!m_thumbIndex.contains(key))
        m_thumbIndex.insert(key, index);
    return index;
}

void TKRShellImageList::ClearThumbnails()
{
    // Both go together because the map holds positions in m_thumbs. Indices handed out earlier are
    // void after this.
    m_thumbs.clear();
    m_thumbIndex.clear();
}

// The reference must not be kept across AddThumbnail or ClearThumbnails. A bad index throws, as
// there is no picture to refer to.
const QPixmap& TKRShellImageList::GetThumbnail(int index) const
{
    if (index < 0 || index >= int(m_thumbs.size()))
        throw std::out_of_range("thumbnail index out of range");
    return m_thumbs[size_t(index)];
}

// --- TKRSysImageList ---------------------------------------------------------------------

TKRSysImageList::TKRSysImageList(TKRIconType type, TKRShellImageList* registry)
    : FType(type), FOwnRegistry(registry ? nullptr : std::make_unique<TKRShellImageList>()),
      FRegistry(registry ? registry : FOwnRegistry.get())
{
}

// Frees the registry only if this object created it; one passed in stays the caller's and must
// outlive this object.
TKRSysImageList::~TKRSysImageList() = default;

int TKRSysImageList::IconSize() const
{
    // Draw takes its pixels from the registry's PixelSize rather than from here, so the two must
    // agree.
    return FType == qitSmall ? 16 : FType == qitLarge ? 32 : 48;
}

void TKRSysImageList::Draw(QPainter* p, int x, int y, int index, bool dim, bool dim2, int overlay)
{
    if (index < 0 || index >= FRegistry->IconCount())
        return;
    const TKRShellImageSize size = FType == qitSmall ? qsisSmall : FType == qitLarge ? qsisLarge : qsisExtraLarge;
    FRegistry->Draw(p, size, x, y, index, dim, dim2, overlay);
}

// True means the icon depends on the file itself, so GetIconIndex resolves it per path instead of
// sharing it by extension. Names with no dot, or only a leading one, count as such.
bool TKRSysImageList::OwnIcon(const QString& path)
{
    const QString name = KRFileSys::FileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return true; // a program's name
    static const QStringList own = {QStringLiteral(".EXE"), QStringLiteral(".LNK"), QStringLiteral(".ICO"),
                                    QStringLiteral(".CUR"), QStringLiteral(".ANI"), QStringLiteral(".SCR")};
    return own.contains(name.mid(dot).toUpper());
}

int TKRSysImageList::GetIconIndex(const QString& path, bool isFile, bool useCache)
{
    if (!useCache)
        return isFile ? FRegistry->GetIconIndex(path, 0, true) : FRegistry->FolderIndex();
    if (isFile && OwnIcon(path))
        return FRegistry->GetIconIndex(path, 0, true);
    // Extension keys begin with a dot, so "/" for folders cannot collide with them.
    QString key = QStringLiteral("/");
    if (isFile) {
        const QString name = KRFileSys::FileNameOf(path);
        // A dot is certain here because OwnIcon has already taken names without one. The last dot
        // counts, so "a.tar.gz" is kept under ".GZ".
        key = name.mid(name.lastIndexOf(u'.')).toUpper();
    }
    // The first file of an extension settles the index for later ones: after "a.pdf", "b.PDF"
    // finds ".PDF" without touching the disk.
    const auto it = FByExtension.constFind(key);
    if (it != FByExtension.constEnd())
        return *it;
    const int index = isFile ? FRegistry->GetIconIndex(path, 0, true)
                             : FRegistry->GetIconIndex(path, FILE_ATTRIBUTE_DIRECTORY, false);
    FByExtension.insert(key, index);
    return index;
}

} // namespace quaneShell
