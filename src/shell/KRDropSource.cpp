/*
 * Offers files to other programs, by drag or through the clipboard, and converts between paths and
 * file URLs. Execute and CutOrCopyToClipboard both have CreateFileMimeData pack the files as a URI
 * list, in the GNOME form and as plain text; its URLs come from FileUrlOfPath, and PathOfFileUrl
 * is the way back. Execute then runs the drag and turns Qt's action into a result number through
 * DragResultOf, while a cut or copy returns once the clipboard has the data.
 */
#include "shell/KRDropSource.h"

#include "platform/NameCodec.h"
#include "platform/Paths.h"

#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QSysInfo>
#include <QWidget>

namespace Krdropsource {

const char* const MimeUriList = "text/uri-list";
const char* const MimeGnomeCopied = "x-special/gnome-copied-files";
const char* const MimeKdeCut = "application/x-kde-cutselection";

namespace {

bool keptInUrl(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QByteArray FileUrlOfPath(const QString& path)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = platform::EncodeName(path);
    QByteArray url("file://");
    url.reserve(url.size() + bytes.size() * 3 / 2);
    for (const char ch : bytes) {
        // A plain char may be negative, and the shift below would then index before the table;
        // byte 0xC3 gives 12 and 3, so "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (keptInUrl(c)) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

QString PathOfFileUrl(QByteArrayView url)
{
    static const QByteArrayView scheme("file:");
    url = url.trimmed();
    if (url.size() < scheme.size() || QByteArrayView(url.first(scheme.size())).compare(scheme, Qt::CaseInsensitive) != 0)
        return QString();
    QByteArrayView rest = url.sliced(scheme.size());
    if (rest.startsWith("//")) {
        rest = rest.sliced(2);
        const qsizetype slash = rest.indexOf('/');
        if (slash < 0)
            return QString();
        const QByteArrayView host = rest.first(slash);
        if (!host.isEmpty() && host.compare(QByteArrayView("localhost"), Qt::CaseInsensitive) != 0 &&
            host.compare(QSysInfo::machineHostName().toUtf8(), Qt::CaseInsensitive) != 0)
            return QString(); // a file on another machine is no local file
        rest = rest.sliced(slash);
    }
    if (!rest.startsWith('/'))
        return QString();
    // A query or fragment is not part of a file URL's path.
    for (const char stop : {'?', '#'})
        if (const qsizetype at = rest.indexOf(stop); at >= 0)
            rest = rest.first(at);
    // Decoding comes after the cut above, so an escaped "%23" stays a "#" of the name.
    QByteArray bytes;
    bytes.reserve(rest.size());
    for (qsizetype i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            // An escape needs two more characters: in "/a%2" the index 2 + 2 reaches the size 4
            // and the URL is refused.
            if (i + 2 >= rest.size())
                return QString();
            const int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
            if (hi < 0 || lo < 0)
                return QString();
            c = char(hi * 16 + lo);
            i += 2;
        }
        // Tested after decoding, so "%00" is refused too: a zero byte would end the name early in
        // C calls.
        if (c == '\0')
            return QString();
        bytes += c;
    }
    const QString path = platform::CleanPath(platform::DecodeName(bytes));
    return path == u"/" ? QString() : path;
}

// The caller owns the result until it hands it to a drag or the clipboard. Any effect but
// DROPEFFECT_MOVE is packed as a copy.
QMimeData* CreateFileMimeData(const QStringList& paths, DWORD effect)
{
    const bool cut = effect == DROPEFFECT_MOVE;
    QByteArray uriList;
    QByteArray gnome(cut ? "cut" : "copy");
    QStringList text;
    for (const QString& p : paths) {
        const QByteArray url = FileUrlOfPath(p);
        uriList += url + "\r\n";
        gnome += '\n' + url;
        text << p;
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(MimeUriList), uriList);
    data->setData(QString::fromLatin1(MimeGnomeCopied), gnome);
    if (cut)
        data->setData(QString::fromLatin1(MimeKdeCut), QByteArrayLiteral("1"));
    data->setText(text.join(u'\n'));
    return data;
}

// 0 is copied, 1 moved, 2 linked and 3 none of them; an action that was not allowed also gives 3,
// so a move reported for a copy-only drag does not count as one.
int DragResultOf(Qt::DropAction action, TDragTypes allowed)
{
    switch (action) {
    case Qt::CopyAction: return (allowed & dtCopy) ? 0 : 3;
    case Qt::MoveAction: return (allowed & dtMove) ? 1 : 3;
    case Qt::LinkAction: return (allowed & dtLink) ? 2 : 3;
    default: return 3;
    }
}

} // namespace Krdropsource

using namespace Krdropsource;

int TKRDropFileSource::Execute(QWidget* source)
{
    if (Files.isEmpty() || !source)
        return 5;
    Qt::DropActions actions;
    if (DragTypes & dtCopy)
        actions |= Qt::CopyAction;
    if (DragTypes & dtMove)
        actions |= Qt::MoveAction;
    if (DragTypes & dtLink)
        actions |= Qt::LinkAction;
    if (!actions)
        return 3;
    auto* drag = new QDrag(source);
    drag->setMimeData(CreateFileMimeData(Files, DROPEFFECT_COPY));
    if (FShowImage && !FImage.isNull()) {
        // Magenta is the image's transparent colour.
        QImage img = FImage.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = qRgb(255, 0, 255);
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((row[x] & 0x00FFFFFF) == (key & 0x00FFFFFF))
                    row[x] = 0;
        }
        drag->setPixmap(QPixmap::fromImage(img));
        drag->setHotSpot(QPoint(ImageHotSpotX, ImageHotSpotY));
    }
    if (OnFeedback) {
        QObject::connect(drag, &QDrag::actionChanged, drag, [this](Qt::DropAction a) {
            if (OnFeedback)
                OnFeedback(a == Qt::MoveAction ? DROPEFFECT_MOVE
                           : a == Qt::LinkAction ? DROPEFFECT_LINK
                           : a == Qt::CopyAction ? DROPEFFECT_COPY
                                                 : DROPEFFECT_NONE);
        });
    }
    // Copy goes before move, so a plain drag does not take files away when both are allowed; link
    // is what remains, because actions is not empty.
    const Qt::DropAction defaultAction = (DragTypes & dtCopy) ? Qt::CopyAction
                                         : (DragTypes & dtMove) ? Qt::MoveAction
                                                                : Qt::LinkAction;
    // exec runs until the drop or cancel, with events handled meanwhile, so this object must live
    // until it returns; Qt deletes the drag itself.
    const Qt::DropAction result = drag->exec(actions, defaultAction);
    return DragResultOf(result, DragTypes);
}

bool TKRDropFileSource::CutOrCopyToClipboard(DWORD effect)
{
    if (Files.isEmpty())
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // The clipboard takes the data over. Nothing is moved here, even for a cut: true only says
    // that the files are offered.
    clipboard->setMimeData(CreateFileMimeData(Files, effect));
    return true;
}
