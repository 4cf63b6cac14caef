// The program's label, used by the panels and by every dialog: its caption may carry a small
// inline markup ("<b>", "<i>", "<u>", their closing forms, "<cRRGGBB>" and "</c>"), with an
// optional drop shadow and extra line spacing, and it sizes itself to the marked-up text.  Tags
// do not nest and apply within one line.  It lives in the shell library so that the shared
// dialogs, which sit below the control library, draw their texts with it too.
#pragma once

#include "platform/Win32.h"
#include "shell/KRColor.h"
#include "shell/MarkupText.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// The markup is read by shell/MarkupText.h; a plain text goes into a caption through
// MarkupEscape.

class TKRLabel : public QWidget {
    Q_OBJECT
    // The caption a language file's "Caption" line sets.
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TKRLabel(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& text);
    // QLabel's names for the caption, for code that fills labels and buttons alike.
    QString text() const { return FCaption; }
    void setText(const QString& text) { SetCaption(text); }

    // A plain label shows its caption as it stands, without markup (a path in a progress
    // window, a file name in a question).
    bool Plain() const { return FPlain; }
    void SetPlain(bool v);
    // How a line wider than the label is shortened: Qt::ElideNone (the default) clips it,
    // Qt::ElideRight ends it in an ellipsis, Qt::ElideMiddle takes the middle out of a plain
    // line (a path) and ends a marked-up one.
    Qt::TextElideMode ElideMode() const { return FElideMode; }
    void SetElideMode(Qt::TextElideMode m);
    // The lines as they are drawn at the label's current width, shortened where needed, as
    // plain text (what a user reads).
    QStringList DisplayedLines() const;

    bool DropShadow() const { return FDropShadow; }
    int DropShadowOffsetX() const { return FDropShadowOffsetX; }
    int DropShadowOffsetY() const { return FDropShadowOffsetY; }
    TColor DropShadowColor() const { return FDropShadowColor; }
    int LineSpace() const { return FLineSpace; }
    void SetDropShadow(bool v);
    void SetDropShadowOffsetX(int v);
    void SetDropShadowOffsetY(int v);
    void SetDropShadowColor(TColor c);
    void SetLineSpace(int v);

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment a);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout l);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    // The label's font colour (the colour before any colour tag).
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor c);
    // Background: drawn in Color unless Transparent (the default here, so the label shows the
    // panel it sits on).
    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v);

    std::function<void(TKRLabel* Sender)> OnClick;
    std::function<void(TKRLabel* Sender)> OnDblClick;
    std::function<void(TKRLabel* Sender)> OnMouseEnter;
    std::function<void(TKRLabel* Sender)> OnMouseLeave;

    virtual QRect CalcTextRect();
    virtual QString GetTextOnly(const QString& text) const;
    QSize TextExtent(const QString& text) const;
    int TextWidth(const QString& text) const { return TextExtent(text).width(); }
    int GetTextWidth() const { return TextWidth(FCaption); }
    int CaptionWidth();
    // The caption as plain text: GetTextOnly of it, or the caption itself for a plain label.
    QString GetActualText() const;

    QRect TextRect() const { return FTextRect; }
    int LineHeight() const { return FLineHeight; }

    // A layout gives the label the size of its text; it may shrink it to nothing (the lines
    // are then shortened as ElideMode says).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }

    // Draws one marked-up line from (x, y), y being the line's top.  A valid `color` overrides
    // the colour tags.
    void DrawCaption(QPainter& p, int x, const QColor& color, const QString& line, int y);

protected:
    virtual void AdjustBounds();
    void DoDrawText(QPainter& p, QRect rect);
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void Remeasure();
    // One line as runs: parsed, or a single run for a plain label.
    TMarkupLine LineRuns(const QString& line) const;
    QSize RunsExtent(const TMarkupLine& runs) const;
    // The runs shortened to `width` as ElideMode says.
    TMarkupLine FitLine(const TMarkupLine& runs, int width) const;
    void DrawRuns(QPainter& p, int x, const QColor& color, const TMarkupLine& runs, int y);

    QString FCaption;
    bool FDropShadow = false;
    int FDropShadowOffsetX = 1;
    int FDropShadowOffsetY = 1;
    TColor FDropShadowColor = clGray;
    int FLineSpace = 0;
    QRect FTextRect;
    int FLineHeight = 10;
    TAlignment FAlignment = taLeftJustify;
    TTextLayout FLayout = tlTop;
    bool FAutoSize = true;
    TColor FFontColor = clWindowText;
    TColor FColor = clBtnFace;
    bool FTransparent = true;
    bool FPlain = false;
    Qt::TextElideMode FElideMode = Qt::ElideNone;
};

// A label of a dialog: lines that do not fit end in an ellipsis, and mouse clicks go to the
// dialog beneath it.
TKRLabel* NewDialogLabel(QWidget* parent);
