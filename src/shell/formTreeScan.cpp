/*
 * Builds the small window that names the folder being scanned and turns the user's ways of
 * dismissing it into the FCancelled flag. The window goes only when something closes it, and then
 * deletes itself, so it must be created with new.
 */
#include "shell/formTreeScan.h"

#include "shell/LangManager.h"
#include "shell/KRLabel.h"

#include <QCloseEvent>
#include <QPushButton>

TfTreeScan* fTreeScan = nullptr;

TfTreeScan::TfTreeScan(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fTreeScan"));
    setWindowTitle(QStringLiteral("Scanning..."));
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(547, 102);
    const int lineH = fontMetrics().height();
    auto label = [this, lineH](const char* name, int y) {
        auto* l = NewDialogLabel(this);
        l->setObjectName(QLatin1StringView(name));
        l->SetPlain(true);
        l->SetAutoSize(false);
        l->SetElideMode(Qt::ElideMiddle);
        l->SetAlignment(taCenter);
        l->setGeometry(8, y, 531, lineH);
        return l;
    };
    lPath = label("lPath", 19);
    lCount = label("lCount", 43);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(234, 68, 78, 25);
    btnCancel->setDefault(true);
    connect(btnCancel, &QPushButton::clicked, this, [this] { FCancelled = true; });
    if (GlobalLangManager)
        TranslateForm(QStringLiteral("formTreeScan"), this);
    fTreeScan = this;
    connect(this, &QObject::destroyed, [this] {
        if (fTreeScan == this)
            fTreeScan = nullptr;
    });
}

void TfTreeScan::closeEvent(QCloseEvent* e)
{
    // Spontaneous means the window system asked; a close() from the program does not count as a
    // cancel.
    if (e->spontaneous())
        FCancelled = true;
    // QDialog's own handler would call reject(), which here only sets the flag, and the window
    // would stay.
    e->accept();
}
