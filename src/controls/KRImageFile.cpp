#include "controls/KRImageFile.h"

#include <QFileInfo>
#include <QImageReader>

QImage LoadImageFile(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (!suffix.isEmpty()) {
        QImageReader reader(path, suffix);
        reader.setAutoDetectImageFormat(false);
        QImage image;
        if (reader.read(&image))
            return image;
    }
    return QImage(path);
}
