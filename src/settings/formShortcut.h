// The shortcut keys window (every binding with its command caption, a filter) and the editor of
// one binding, which captures a key by its press, refuses keys that cannot be bound and names
// the command that already has a key.  Main thread only.
#pragma once

#include "settings/ShortCut.h"

#include <QDialog>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

// The caption of a binding's command: the menu item's text from the language file, cleaned of
// its accelerator, or the internal command's caption.
QString ShortCutCommandCaption(const QString& command);

class TfEditShortCut : public QDialog {
    Q_OBJECT
public:
    explicit TfEditShortCut(QWidget* owner = nullptr);

    bool IsKeyPrevented(WORD key, TShiftState shift) const;
    // The key capture: a key pressed while the key box has the focus becomes its text.
    void CaptureKey(int qtKey, Qt::KeyboardModifiers modifiers);
    void eShortCutChange();
    void lbRemainKeysClick();
    void btnRemoveClick();

    QStringList FPreventedKeys;
    TKRShortCutList* FShortCutList = nullptr;
    QString FOriginalKeyText;
    TShiftState FLastShift = 0;
    bool FLastShiftSet = false;

    QLabel *lCommandName = nullptr, *lTip = nullptr, *lTip2 = nullptr;
    QLineEdit* eShortCut = nullptr;
    QListWidget* lbRemainKeys = nullptr;
    QPushButton *btnOk = nullptr, *btnCancel = nullptr, *btnRemove = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TfShortcut : public QWidget {
    Q_OBJECT
public:
    explicit TfShortcut(QWidget* owner = nullptr);

    void FillList(const QString& filter);
    void FitColumns();
    // Edits the focused row; the editor is run through RunEditor (modal by default).
    void lvShortCutDblClick();
    // Every binding back to the built-in one, after a question.
    void btnDefaultsClick();

    TKRShortCutList* FShortCutList = nullptr;
    // Runs the editor and answers whether it ended with OK; tests answer in its place.
    std::function<bool(TfEditShortCut& editor)> RunEditor;
    std::function<bool(const QString& text)> AskYesNo;

    QLineEdit* eSearch = nullptr;
    QLabel* lTip = nullptr;
    QTreeWidget* lvShortCut = nullptr;
    QPushButton* btnDefaults = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};
