/*
 * Picks the decoder by the name's suffix and lets Qt examine the content only if that fails.
 */
#include "controls/KRImageFile.h"
#include "platform/FileOps.h"

#include <QImageReader>

QImage LoadImageFile(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QString name = KRFileSys::FileNameOf(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "Bar.PNG" gives "png"; without a dot the suffix is empty.
    const QByteArray suffix = dot < 0 ? QByteArray() : name.mid(dot + 1).toLower().toLatin1();
    if (!suffix.isEmpty()) {
        QImageReader reader(path, suffix);
        reader.setAutoDetectImageFormat(false);
        QImage image;
        if (reader.read(&image))
            return image;
    }
    return QImage(path);
}
