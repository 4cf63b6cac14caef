// The delete warning: a marked-up question with Yes and No, and a Delete button that the trash
// question may offer.  Frees itself when it closes; exec() answers 1 Yes, 2 No (also Esc and
// the title-bar close), 12 Delete.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class TKRLabel;

enum : int { mrDelWarningDelete = 12 };

class TfDelWarning : public QDialog {
    Q_OBJECT
public:
    explicit TfDelWarning(QWidget* parent = nullptr);

    TKRLabel* lMsg;
    QLabel* Image1;
    QPushButton* btnDelete; // hidden unless the caller shows it
    QPushButton* btnYes;
    QPushButton* btnNo;
    // The button that has the focus when the form is shown: 0 Delete (only while visible,
    // else Yes), 1 Yes, 2 No.
    int FDefaultButton = 2;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override { done(2); }

private:
    void LayOut();
};

extern TfDelWarning* fDelWarning;
