// Types shared by the program's own controls: button states, caption places, the item click
// event; the colour conversion comes from shell/KRColor.h.
#pragma once

#include "platform/Win32.h"
#include "shell/KRColor.h"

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

