// A skin: a folder holding conf.ini (colours, numbers and image file names, headed
// "KORVANDELSKIN1.0") and the images.  Twenty-eight colours and the pane frame width are read
// into fields when the skin loads; every other key is read on demand with the caller's default.
#pragma once

#include "platform/Win32.h"

#include <QString>
#include <QStringList>
#include <functional>

// An RRGGBB text as a TColor; a text that is not six characters long gives `def`, a pair that is
// no hexadecimal number counts as 0.
TColor ParseSkinColor(const QString& text, TColor def);
// A TColor as the RRGGBB text of the skin file.
QString SkinColorText(TColor c);

class TKRFileSkin {
public:
    TKRFileSkin();

    QStringList Values; // every line of the loaded conf.ini
    QString SkinDir;    // folder of the loaded conf.ini, no trailing "/"

    TColor LFrameLocal = 0;
    TColor LFrameArc = 0;
    TColor LFrameFtp = 0;
    TColor LFrameNet = 0;
    TColor LFrameInactive = 0;
    TColor LFrameTree = 0;
    TColor MMainBack = 0;
    TColor MMainText = 0;
    TColor MMainOver = 0;
    TColor MMainOverBack = 0;
    TColor MBack = 0;
    TColor MText = 0;
    TColor MBorder = 0;
    TColor MDisabled = 0;
    TColor MHighlight = 0;
    TColor MOver = 0;
    TColor MRBack = 0;
    TColor MRText = 0;
    TColor MROver = 0;
    TColor MDivider = 0;
    TColor LFolderSubText1 = 0;
    TColor LDiskSubText1 = 0;
    TColor LFileSubText1 = 0;
    TColor LDrivesBack = 0;
    TColor LDrivesText = 0;
    TColor LDrivesHot = 0;
    TColor LDrivesFrame = 0;
    TColor LFolderDivider = 0;
    int LFrameWidth = 3;

    // Shows the message of a skin with a wrong first line; by default the program's message box.
    std::function<void(const QString& text)> OnMessage;

    // Loads a conf.ini; a missing file changes nothing and answers false.
    bool LoadFromFile(const QString& path);
    // Writes the header and the loaded lines after it to `path` (atomically).
    bool SaveToFile(const QString& path) const;

    QString GetString(const QString& key, const QString& def) const;
    TColor GetColor(const QString& key, TColor def) const;
    int GetInteger(const QString& key, int def) const;
    // The full path of the image named by `key` (or `def`), empty when neither names one.
    QString ImagePath(const QString& key, const QString& def = QString()) const;
    // Sets (or adds) the line of `key`, for building a skin file.
    void SetString(const QString& key, const QString& value);

    static const QLatin1StringView Header;

private:
    const QString* FindValue(const QString& key, QString& out) const;
};
