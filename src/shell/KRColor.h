// The conversion between the program's 0x00BBGGRR colours and Qt colours.
#pragma once

#include "platform/Win32.h"

#include <QColor>
#include <QPalette>

// A TColor as a Qt colour; the named system colours are taken from the palette.
QColor KRColorToQColor(TColor c, const QPalette& pal = QPalette());
// A Qt colour as a plain TColor (the alpha channel is dropped).
TColor KRQColorToColor(const QColor& c);
