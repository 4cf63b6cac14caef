// The program's icon registry and thumbnail cache, which the file list control draws through.
//
// Icons are indexed by int: each index stands for one icon-theme name (a MIME type's icon, a
// folder, a drive kind), so every .txt file shares one index.  Indexes are handed out under a
// mutex and may be asked for from any thread; QIcon and QPixmap objects are only ever made on
// the main thread, when an icon is first drawn.  Workers produce QImage, and the main thread
// turns them into cached pixmaps (AddThumbnail).
#pragma once

#include "platform/Win32.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QMutex>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QPainter;

namespace quaneShell {

// The four icon size kinds: 16, 32, 48 and 256 pixels.
enum TKRShellImageSize { qsisSmall = 0, qsisLarge = 1, qsisExtraLarge = 2, qsisJumbo = 3 };

// Overlay numbers drawn over an icon (0 and negative: none).
enum : int { qovNone = 0, qovLink = 1, qovUnreadable = 2 };

class TKRShellImageList {
public:
    TKRShellImageList();
    ~TKRShellImageList();
    TKRShellImageList(const TKRShellImageList&) = delete;
    TKRShellImageList& operator=(const TKRShellImageList&) = delete;

    int SmallSize = 16;
    int LargeSize = 32;
    int ExtraLargeSize = 48;
    int JumboSize = 256;
    // Edge of a thumbnail; the file list control sets it from its own setting.
    int ThumbnailSize = 160;

    // Icon index of a path.  Any thread.  The icon follows from the name and the attributes
    // (FILE_ATTRIBUTE_DIRECTORY gives the folder icon); with useFile and an absolute path the
    // entry itself is looked at with lstat/stat (folder, symlink to a folder, executable), but
    // its contents are never read.  Never fails: unknown types get the generic file icon.
    int GetIconIndex(const QString& path, DWORD attributes, bool useFile, bool spare = false);
    // Index of an icon-theme name, with the name to use when the theme has no such icon.
    // Any thread.
    int IconIndexOfName(const QString& iconName, const QString& fallbackName = QString());
    // Overlay number for an entry on disk: qovLink for a symbolic link, else qovNone.  Any thread.
    static int OverlayOf(const QString& path);
    // Theme name behind an index (empty when the index is unknown).  Any thread.
    QString IconName(int index) const;
    int IconCount() const;

    // Thumbnail cache, main thread only.  Keys are exact (paths are case-sensitive here).
    int GetThumbnailIndex(const QString& key) const;
    // Takes the picture into the cache; a key may be added twice, the first one is found.
    int AddThumbnail(const QString& key, const QImage& image);
    int AddThumbnail(const QString& key, const QPixmap& pixmap);
    void ClearThumbnails();
    // Throws std::out_of_range for a position outside the cache.
    const QPixmap& GetThumbnail(int index) const;
    int ThumbnailCount() const { return int(m_thumbs.size()); }

    // Draws an icon at (x, y), main thread only.  dim2 draws it half blended; overlay > 0 adds
    // that emblem.  An index the registry does not hold draws nothing.
    void Draw(QPainter* p, TKRShellImageSize size, int x, int y, int index, bool dim, bool dim2,
              int overlay);
    // The icon of an index (with its overlay baked in when overlay > 0), main thread only.
    QIcon GetIcon(int index, TKRShellImageSize size, int overlay);
    // A pixmap of the icon at px pixels, cached, main thread only.  Null for an unknown index.
    QPixmap IconPixmap(int index, int px, int overlay = 0);
    bool GetIconSize(TKRShellImageSize size, int* width, int* height) const;
    int PixelSize(TKRShellImageSize size) const;

    // Fixed indexes made by the constructor.
    int FolderIndex() const { return m_folderIndex; }
    int FileIndex() const { return m_fileIndex; }

    // Icon-theme name of a name by its extension alone (QMimeDatabase's glob match).  Any thread.
    static QString IconNameForFileName(const QString& name, QString* generic = nullptr);

private:
    struct Entry {
        QString name;
        QString fallback;
    };
    QIcon iconOf(int index);
    static QIcon fallbackIcon(const QString& name);

    mutable QMutex m_mutex;           // guards m_entries and m_byName
    std::vector<Entry> m_entries;
    QHash<QString, int> m_byName;
    int m_folderIndex = -1;
    int m_fileIndex = -1;

    // Main-thread caches.
    std::vector<QIcon> m_icons;       // by index, filled lazily
    QHash<quint64, QPixmap> m_pixmaps; // key (index, px, overlay)
    QHash<QString, int> m_thumbIndex;
    std::vector<QPixmap> m_thumbs;
};

// The size of a TKRSysImageList: small (16), large (32), or the large icons drawn at 48.
enum TKRIconType { qitSmall = 0, qitLarge = 1, qitExtraLarge = 2 };

// The older single-size icon list: the registry's icons at one size, with the icon indexes of
// plain files cached by extension (and one for folders).  Entries whose icon depends on the
// file itself are asked for each time: those the desktop draws from the file (".exe", ".lnk",
// ".ico", ".cur", ".ani", ".scr") and, on this system, names without an extension, which is
// how programs are named.  Main thread (the cache takes no lock).
class TKRSysImageList {
public:
    // The icons come from `registry` (not owned; it must outlive the list), or from a registry
    // of the list's own when none is given.
    explicit TKRSysImageList(TKRIconType type, TKRShellImageList* registry = nullptr);
    ~TKRSysImageList();
    TKRSysImageList(const TKRSysImageList&) = delete;
    TKRSysImageList& operator=(const TKRSysImageList&) = delete;

    TKRIconType IconType() const { return FType; }
    int IconSize() const; // 16, 32 or 48 pixels
    // Draws nothing for an index the registry does not hold; dim or dim2 draw it half blended,
    // overlay > 0 adds that emblem.
    void Draw(QPainter* p, int x, int y, int index, bool dim, bool dim2, int overlay);
    // The icon of a file (isFile) or folder; with useCache the index is kept by extension.
    // Without it a file is looked at itself and anything else gets the folder icon.
    int GetIconIndex(const QString& path, bool isFile, bool useCache);
    int CachedCount() const { return int(FByExtension.size()); }
    TKRShellImageList* Registry() const { return FRegistry; }

private:
    static bool OwnIcon(const QString& path);

    TKRIconType FType;
    std::unique_ptr<TKRShellImageList> FOwnRegistry;
    TKRShellImageList* FRegistry;
    QHash<QString, int> FByExtension; // upper-cased ".EXT" of files; "/" for folders
};

} // namespace quaneShell
