// Types shared by the program's own controls: button states, caption places, the item click
// event, and the conversion between the program's 0x00BBGGRR colours and Qt colours.
#pragma once

#include "platform/Win32.h"

#include <QColor>
#include <QPalette>
#include <functional>

class QWidget;

enum TKRButtonState { qbsNormal = 0, qbsOver = 1, qbsDisabled = 2, qbsDown = 3 };
enum TKRBtnTextLayout { qtlLeft, qtlRight, qtlTop, qtlBottom, qtlCenter };
enum TKRBtnImagesLayout { qilHorizontal, qilVertical };

// Sender and the index of the item clicked (button bar, tab set, toolbar).
using TKRItemClickEvent = std::function<void(QWidget* Sender, int Index)>;
using TNotifyEvent = std::function<void(QWidget* Sender)>;

// A TColor as a Qt colour; the named system colours are taken from the palette.
QColor KRColorToQColor(TColor c, const QPalette& pal = QPalette());
// A Qt colour as a plain TColor (the alpha channel is dropped).
TColor KRQColorToColor(const QColor& c);
