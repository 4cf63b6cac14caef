// The delete confirmation of an item with read-only, hidden or system attributes: All, Yes,
// No; closing it otherwise is Cancel (dcCancel). Shown modelessly for the worker.
#pragma once

#include "operations/FileOperation.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class TKRLabel;

// "Readonly, Hidden" for the attribute bits, in the order read-only, system, hidden.
QString DelConfirmAttributeNames(DWORD attributes);

class TfDelConfirm : public QDialog {
    Q_OBJECT
public:
    explicit TfDelConfirm(QWidget* parent = nullptr);

    QString Path;
    DWORD Attributes = 0;
    int Answer = 0;
    std::function<void(int answer)> AnsweredEvent; // once, when it closes

    QLabel* Image1;
    TKRLabel* lMsg;
    TKRLabel* lAttributes;
    QPushButton* btnAll;
    QPushButton* btnYes;
    QPushButton* btnNo;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void answer(int a);
    bool FSignalled = false;
};
