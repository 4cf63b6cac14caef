#include "shell/formProgress.h"

#include "shell/LangManager.h"
#include "shell/KRLabel.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>

namespace {
TKRLabel* PlainLabel(QWidget* parent, const char* name, const QRect& r, Qt::TextElideMode elide, const QString& text = {})
{
    auto* l = NewDialogLabel(parent);
    l->setObjectName(QLatin1StringView(name));
    l->SetPlain(true);
    l->SetAutoSize(false);
    l->SetElideMode(elide);
    l->setGeometry(r);
    l->setText(text);
    return l;
}
} // namespace

TfProgress::TfProgress(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fProgress"));
    setWindowTitle(QStringLiteral("Progress"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(441, 179);
    const int lineH = fontMetrics().height();
    lFrom = PlainLabel(this, "lFrom", QRect(20, 63, 353, lineH), Qt::ElideMiddle);
    lTo = PlainLabel(this, "lTo", QRect(20, 82, 353, lineH), Qt::ElideMiddle);
    lFileName = PlainLabel(this, "lFileName", QRect(20, 111 - 4, 317, lineH + 4), Qt::ElideRight);
    lFileName->SetLayout(tlBottom);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(18, 134, 327, 16);
    ProgressBar1->setTextVisible(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(355, 130, 78, 25);
    btnCancel->setAutoDefault(false);
    connect(btnCancel, &QPushButton::clicked, this, &TfProgress::btnCancelClick);
    lRemaining = PlainLabel(this, "lRemaining", QRect(18, 156, 260, lineH), Qt::ElideRight, QStringLiteral("Remaining"));
    lCount = PlainLabel(this, "lCount", QRect(191, 156, 100, lineH), Qt::ElideLeft, QStringLiteral("(128/1238)"));
    lCount->SetAlignment(taRightJustify);
    if (GlobalLangManager)
        TranslateForm(QStringLiteral("formProgress"), this);
}

void TfProgress::btnCancelClick()
{
    FCancelled = true;
    if (FCancelFlag)
        *FCancelFlag = true;
}

void TfProgress::closeEvent(QCloseEvent* e)
{
    FCancelled = true;
    if (FCanClose)
        QDialog::closeEvent(e);
    else
        e->ignore();
}

// Esc is the Cancel button: the window stays until its owner closes it.
void TfProgress::reject()
{
    if (FCanClose)
        QDialog::reject();
    else
        btnCancel->click();
}

void TfProgress::CloseProgress()
{
    FCancelled = true;
    FCanClose = true;
    close();
}
