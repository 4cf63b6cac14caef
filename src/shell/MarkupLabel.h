// The label of the shared dialogs: a caption with the program's inline markup, read by the
// same parser as the program's label (shell/MarkupText.h), extra line spacing, optional
// self-sizing and end elision of lines that do not fit.  The dialogs live below the control
// library, so they draw their marked-up texts with this small label of their own.  A plain text
// goes into a caption through MarkupEscape and shows exactly as it is.
#pragma once

#include "shell/MarkupText.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QVector>
#include <QWidget>

using TMarkupRun = TKRMarkupRun;
using TMarkupLine = QVector<TKRMarkupRun>;

// Splits a caption at CR LF, LF or CR and parses each line into runs.  Every line starts in the
// label's style again.
QVector<TMarkupLine> ParseMarkup(const QString& caption);
// The caption as it is drawn, without its tags, lines joined by "\n".
QString MarkupPlainText(const QString& caption);

class TMarkupLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    explicit TMarkupLabel(QWidget* parent = nullptr);

    QString text() const { return FCaption; }
    void setText(const QString& caption);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption) { setText(caption); }
    QString GetActualText() const { return MarkupPlainText(FCaption); }

    // Extra pixels between lines.
    int LineSpace() const { return FLineSpace; }
    void SetLineSpace(int pixels);
    // On: the label takes the size of its text whenever the text or the font changes.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool on);
    // Horizontal alignment of each line (left, right or centre) and the vertical place of the
    // text block (top, bottom or centre) inside the label.
    void SetAlignment(Qt::Alignment a);
    // Plain labels draw their caption as it stands, without markup.
    void SetPlain(bool on);
    // Lines wider than the label are shortened: at the end for markup, or as the given mode
    // for plain labels (Qt::ElideMiddle for paths).
    void SetElideMode(Qt::TextElideMode mode);
    void SetTextColor(const QColor& c);

    // Width and height of the whole text as drawn (widest line; first line height plus the
    // advance of each further line).
    QSize TextSize() const;
    // Width of one marked-up line as drawn.
    int TextWidth(const QString& line) const;
    int CaptionWidth() const { return TextSize().width(); }
    // The lines as they are drawn at the label's current width, elided where needed, as plain
    // text (what a user reads).
    QStringList DisplayedLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QFont RunFont(const TMarkupRun& r) const;
    TMarkupLine FitLine(const TMarkupLine& line, int width) const;
    int LineWidth(const TMarkupLine& line) const;
    int LineHeight() const;
    void Remeasure();

    QString FCaption;
    QVector<TMarkupLine> FLines;
    int FLineSpace = 0;
    bool FAutoSize = true;
    bool FPlain = false;
    Qt::Alignment FAlign = Qt::AlignLeft | Qt::AlignTop;
    Qt::TextElideMode FElide = Qt::ElideRight;
    QColor FTextColor;
};
