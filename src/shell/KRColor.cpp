/*
 * Turns the program's packed colours into Qt colours and back: a colour with all bits of
 * clSystemColor set is looked up in the palette, while the others are split into their bytes.
 */
#include "shell/KRColor.h"

QColor KRColorToQColor(TColor c, const QPalette& palIn)
{
    if ((c & clSystemColor) != clSystemColor) {
        if (c == clNone || c == clDefault)
            return QColor(Qt::transparent);
        // The lowest byte is red: 0x00FF8000 gives red 0, green 128 and blue 255.
        return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
    }
    const QPalette& pal = palIn;
    switch (c) {
    case clWindow: return pal.color(QPalette::Base);
    case clWindowText: return pal.color(QPalette::Text);
    case clBtnFace: case clMenu: case clMenuBar: case clScrollBar: return pal.color(QPalette::Button);
    case clBtnText: case clMenuText: return pal.color(QPalette::ButtonText);
    case clBtnShadow: return pal.color(QPalette::Dark);
    case cl3DDkShadow: case clWindowFrame: return pal.color(QPalette::Shadow);
    case clBtnHighlight: return pal.color(QPalette::Light);
    case cl3DLight: return pal.color(QPalette::Midlight);
    case clHighlight: case clMenuHighlight: case clActiveCaption: return pal.color(QPalette::Highlight);
    case clHighlightText: case clCaptionText: return pal.color(QPalette::HighlightedText);
    case clGrayText: case clInactiveCaptionText: return pal.color(QPalette::Disabled, QPalette::Text);
    case clInfoText: return pal.color(QPalette::ToolTipText);
    case clInfoBk: return pal.color(QPalette::ToolTipBase);
    case clHotLight: return pal.color(QPalette::Link);
    // A system colour without a case above still gets a usable colour, the window background.
    default: return pal.color(QPalette::Window);
    }
}

TColor KRQColorToColor(const QColor& c)
{
    // Qt's transparent has zero red, green and blue, so it comes back as plain black.
    return RGB(c.red(), c.green(), c.blue());
}
