// A label drawing antialiased text, either with the font renderer's own smoothing (aaSharp) or
// by rendering at several times the size and averaging the coverage down (aaStrong).
#pragma once

#include "shell/KRLabel.h"

#include <QImage>
#include <QWidget>

enum TKRAntiAliasStyle { aaSharp, aaStrong };
enum TEllipsisPosition { epNone, epPathEllipsis, epEndEllipsis, epWordEllipsis };

// Renders text into a transparent image of `width` x `height`: the text is drawn without
// smoothing at `factor` times the size and each pixel's alpha is the mean of the factor x factor
// pixels it covers; the colour is `color`.  `flags` are Qt::AlignmentFlag / Qt::TextFlag bits.
QImage DrawAntiAliasedText(int width, int height, int factor, const QString& text, const QFont& font,
                           const QColor& color, int flags);

class TKRAALabel : public QWidget {
    Q_OBJECT
    // The caption a language file's "Caption" line sets.
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TKRAALabel(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& s);
    int AntiAliasLevel() const { return FAntiAliasLevel; }
    void SetAntiAliasLevel(int v);
    TKRAntiAliasStyle AntiAliasStyle() const { return FAntiAliasStyle; }
    void SetAntiAliasStyle(TKRAntiAliasStyle s);
    bool InnerShadow() const { return FInnerShadow; }
    void SetInnerShadow(bool v);
    TColor InnerShadowColor() const { return FInnerShadowColor; }
    void SetInnerShadowColor(TColor c);

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment a);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout l);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool v);
    TEllipsisPosition EllipsisPosition() const { return FEllipsis; }
    void SetEllipsisPosition(TEllipsisPosition e);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor c);

    // The size the label takes with AutoSize: the text's extent, grown by 2 when smoothing is on
    // and by 1 more with InnerShadow.
    QSize CalcSize() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void AdjustBounds();
    int TextFlags() const;
    QString ShownText(int width) const;

    QString FCaption;
    int FAntiAliasLevel = 4;
    TKRAntiAliasStyle FAntiAliasStyle = aaStrong;
    bool FInnerShadow = false;
    TColor FInnerShadowColor = clBlack;
    TAlignment FAlignment = taLeftJustify;
    TTextLayout FLayout = tlTop;
    bool FWordWrap = false;
    TEllipsisPosition FEllipsis = epNone;
    bool FAutoSize = true;
    TColor FFontColor = clWindowText;
};
