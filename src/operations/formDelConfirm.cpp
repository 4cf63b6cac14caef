/*
 * Asks whether an item with read-only, system or hidden attributes should be deleted, and hands
 * the choice to a callback. The caller fills in Path and Attributes before showing the dialog,
 * because its texts are built from them at that moment. A button stores its code in Answer and
 * closes the window; that path and a plain dismissal both end in done(), which settles the answer
 * and reports it through AnsweredEvent.
 */
#include "operations/formDelConfirm.h"

#include "shell/LangManager.h"
#include "shell/KRLabel.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

QString DelConfirmAttributeNames(DWORD attributes)
{
    QStringList names;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        names << LangText(QStringLiteral("READONLY"), QStringLiteral("Readonly"));
    if (attributes & FILE_ATTRIBUTE_SYSTEM)
        names << LangText(QStringLiteral("SYSTEM"), QStringLiteral("System"));
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        names << LangText(QStringLiteral("HIDDEN"), QStringLiteral("Hidden"));
    return names.join(QStringLiteral(", "));
}

TfDelConfirm::TfDelConfirm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fDelConfirm"));
    setWindowTitle(QStringLiteral("Delete Confirmation"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    Image1 = new QLabel(this);
    row->addWidget(Image1, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    lMsg = NewDialogLabel(this);
    lMsg->setObjectName(QStringLiteral("lMsg"));
    lAttributes = NewDialogLabel(this);
    lAttributes->setObjectName(QStringLiteral("lAttributes"));
    lMsg->SetAutoSize(true);
    lAttributes->SetAutoSize(true);
    texts->addWidget(lMsg);
    texts->addWidget(lAttributes);
    row->addLayout(texts, 1);
    top->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The inner lambda copies the code a, since a click comes long after this parameter is gone.
    auto button = [&](const char* name, const QString& caption, int a) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, [this, a] { answer(a); });
        buttons->addWidget(b);
        return b;
    };
    btnAll = button("btnAll", QStringLiteral("&All"), dcAll);
    btnYes = button("btnYes", QStringLiteral("&Yes"), dcYes);
    btnNo = button("btnNo", QStringLiteral("&No"), dcNo);
    top->addLayout(buttons);
    TranslateForm(QStringLiteral("formDelConfirm"), this);
}

void TfDelConfirm::showEvent(QShowEvent* e)
{
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    // The path is escaped because lMsg reads markup, and a name may hold characters that would
    // count as tags.
    lMsg->setText(LangFormat(LangText(QStringLiteral("QUE_DELCONFIRM"),
                                      QStringLiteral("%s\nThis file has important attributes\nAre you sure you want to delete this file?")),
                             MarkupEscape(Path)));
    lAttributes->setText(LangFormat(LangText(QStringLiteral("HAS_ATTRIBUTES"), QStringLiteral("File/Folder Attributes: %s")),
                                    DelConfirmAttributeNames(Attributes)));
    btnYes->setFocus();
    // The texts have just changed, so the layout is recalculated and the window fitted before it
    // appears.
    lMsg->updateGeometry();
    lAttributes->updateGeometry();
    layout()->activate();
    adjustSize();
    QDialog::showEvent(e);
}

void TfDelConfirm::answer(int a)
{
    Answer = a;
    done(1);
}

void TfDelConfirm::done(int r)
{
    // No button has set Answer, so Esc or the window's close button becomes Cancel with result 2.
    if (Answer == 0) {
        Answer = dcCancel;
        r = 2;
    }
    QDialog::done(r);
    // The flag goes up before the callback runs, so a done() called from inside it, or later, does
    // not report twice.
    if (!FSignalled) {
        FSignalled = true;
        if (AnsweredEvent)
            AnsweredEvent(Answer);
    }
}
