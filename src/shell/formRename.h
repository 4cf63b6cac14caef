// The rename box: a marked-up message, the name and the extension in two fields.  The caller
// fills cbName and cbExt and reads them after OK.  Characters no file name may hold cannot be
// typed; OK refuses an invalid name and keeps the box open.
#pragma once

#include <QDialog>

class TKRInputCombo;
class QLabel;
class QPushButton;
class TKRLabel;

class TfRename : public QDialog {
    Q_OBJECT
public:
    explicit TfRename(QWidget* parent = nullptr);

    TKRLabel* lMessage;
    TKRInputCombo* cbName;
    QLabel* Label1;
    TKRInputCombo* cbExt;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void btnOKClick();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

extern TfRename* fRename;
