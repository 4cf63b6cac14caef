// The program's own message box: a title strip, a system icon, a bold summary line, a marked-up
// text and up to three buttons chosen by the MB_ flags, answering the ID codes.  Texts are
// markup (see KRLabel.h): pass names through MarkupEscape.
#pragma once

#include "platform/Win32.h"

#include <QDialog>

class QLabel;
class QPushButton;
class TKRLabel;

class TfMsgBox : public QDialog {
    Q_OBJECT
public:
    explicit TfMsgBox(QWidget* parent = nullptr);

    // Sets the box up and shows it modally; the ID code of the button pressed, IDCANCEL when
    // the window was closed otherwise.
    int Execute(const QString& title, const QString& summary, UINT flags, const QString& text);
    // The set-up step of Execute alone: icon, buttons, texts and size.
    void Prepare(const QString& title, const QString& summary, UINT flags, const QString& text);

    QWidget* pTitle;
    TKRLabel* lTitle;
    QLabel* Image1;
    TKRLabel* lSummary;
    TKRLabel* lText;
    QPushButton* btn3; // left
    QPushButton* btn2; // middle
    QPushButton* btn1; // right
    QPushButton* FDefaultButton = nullptr; // pressed by Enter
    QPushButton* FCancelButton = nullptr;  // pressed by Esc

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override { done(IDCANCEL); }
    void showEvent(QShowEvent* e) override;

private:
    void SetButtons(UINT type);
};

// Shows a TfMsgBox over the main window; an empty title becomes "Korvandel".  Main thread.
int ShowMsgBox(const QString& title, const QString& summary, const QString& text, UINT flags);
