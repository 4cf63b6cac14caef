/*
 * Builds the rename box and decides when its two fields, joined by a dot, make an acceptable file
 * name. The event filter on both edits handles Enter, Esc and the slash; Enter and the OK button
 * lead to the same check, and the dialog is accepted only when that passes. fRename points to the
 * box built last.
 */
#include "shell/formRename.h"

#include "shell/LangManager.h"
#include "shell/KRLabel.h"
#include "shell/formGetText.h"

#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfRename* fRename = nullptr;

namespace {
// A simple combo, as the input box's: an edit with no list to drop down.
TKRInputCombo* SimpleCombo(QWidget* parent, const char* name, const QRect& r)
{
    auto* c = new TKRInputCombo(parent);
    c->setObjectName(QLatin1StringView(name));
    c->setInsertPolicy(QComboBox::NoInsert);
    c->completer()->setCaseSensitivity(Qt::CaseSensitive); // names differ by case
    // The height in r is not used; the callers pass 0.
    c->setGeometry(r.x(), r.y(), r.width(), c->sizeHint().height());
    return c;
}
} // namespace

TfRename::TfRename(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fRename"));
    setWindowTitle(QStringLiteral("Rename"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(444, 132);

    lMessage = NewDialogLabel(this);
    lMessage->setObjectName(QStringLiteral("lMessage"));
    lMessage->SetAutoSize(false);
    lMessage->SetLineSpace(2);
    lMessage->SetLayout(tlBottom);
    lMessage->setGeometry(18, 8, 410, 53);

    cbName = SimpleCombo(this, "cbName", QRect(16, 67, 334, 0));
    cbName->lineEdit()->setMaxLength(260);
    Label1 = new QLabel(QStringLiteral("."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(355, 70);
    cbExt = SimpleCombo(this, "cbExt", QRect(362, 67, 69, 0));
    for (TKRInputCombo* c : {cbName, cbExt})
        c->lineEdit()->installEventFilter(this);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(272, 100, 78, 25);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(353, 100, 78, 25);
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &TfRename::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    if (GlobalLangManager)
        TranslateForm(QStringLiteral("formRename"), this);
    fRename = this;
    // The signal comes from QObject's destructor, when the TfRename part is already gone, so the
    // handler only compares addresses. The comparison keeps the destruction of an older box from
    // clearing the pointer to a newer one.
    connect(this, &QObject::destroyed, [this] {
        if (fRename == this)
            fRename = nullptr;
    });
}

void TfRename::btnOKClick()
{
    // An empty extension adds no dot: "a" with "txt" is checked as "a.txt", "a" with nothing as
    // "a".
    const QString name = cbName->currentText(), ext = cbExt->currentText();
    // The whole name is checked too, so that no name and extension make "." or "..".
    const QString whole = ext.isEmpty() ? name : name + u'.' + ext;
    if (!IsValidFileNameText(name) || (!ext.isEmpty() && !IsValidFileNameText(ext)) || !IsValidFileNameText(whole)) {
        ShowInvalidFileNameMessage(this);
        return;
    }
    accept();
}

bool TfRename::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Handled here and swallowed, so the key cannot go on to the default OK button and run the
        // check again.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            btnOKClick();
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
        // The text is compared, not the key code, so the keyboard layout does not matter; pasted
        // text is left to the check in btnOKClick.
        const QString t = k->text();
        if (t == u"/")
            return true; // never typed into a name
    }
    return QDialog::eventFilter(o, e);
}
