// Reading an image file of the program's own (skins, toolbar icons).
#pragma once

#include <QImage>
#include <QString>

// The image in `path`, or a null image.  The format is taken from the name's suffix first:
// the formats Qt reads itself (PNG, BMP, ...) then need no image plug-in, where detection by
// content loads every installed plug-in once, milliseconds before the window's first paint.
// A file whose suffix does not match its content is still read by that detection.
QImage LoadImageFile(const QString& path);
