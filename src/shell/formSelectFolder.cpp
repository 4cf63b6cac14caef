#include "shell/formSelectFolder.h"

#include "platform/FileOps.h"
#include "platform/NameCodec.h"
#include "platform/NaturalCompare.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"
#include "shell/LangManager.h"
#include "shell/formMsgBox.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

using platform::IsFolder;

// The names of the folders in `path` (links to folders too) in natural order, or false when it
// cannot be read.
bool listFolders(const QString& path, QStringList& out)
{
    bool read = false;
    out = platform::Subfolders(path, true, &read);
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return NaturalCompare(a, b) < 0; });
    return read;
}

} // namespace

TfSelectFolder::TfSelectFolder(QWidget* owner, const QString& title, const QString& root)
    : QDialog(owner), FRoot(IsFolder(root) ? platform::CleanPath(root) : QString())
{
    setObjectName(QStringLiteral("fSelectFolder"));
    setWindowTitle(title);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    ePath = new QLineEdit(this);
    ePath->setObjectName(QStringLiteral("ePath"));
    layout->addWidget(ePath);
    lbFolders = new QListWidget(this);
    lbFolders->setObjectName(QStringLiteral("lbFolders"));
    layout->addWidget(lbFolders, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    resize(420, 460);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lbFolders, &QListWidget::itemActivated, this, &TfSelectFolder::Activated);
    // A typed path goes there when it is a folder (inside the root).
    connect(ePath, &QLineEdit::returnPressed, this, [this] {
        const QString typed = TypedPath();
        if (FRoot.isEmpty() || platform::PathsEqual(typed, FRoot) || platform::IsPathUnder(FRoot, typed))
            SetFolder(typed);
    });
    TranslateForm(QStringLiteral("formSelectFolder"), this);
}

QString TfSelectFolder::TypedPath() const
{
    const QString typed = ePath->text().trimmed();
    if (typed.isEmpty())
        return FFolder;
    // A relative path is taken from the folder shown, never from the process's folder.
    return platform::CleanPath(typed.startsWith(u'/') ? typed : platform::JoinPath(FFolder, typed));
}

void TfSelectFolder::accept()
{
    // A typed path the chooser could not go to is no answer: the folder shown is not what the
    // user asked for.  One that does not exist is said so; the dialog stays open.
    const QString typed = TypedPath();
    if (!platform::PathsEqual(typed, FFolder)) {
        if (!platform::IsFolder(typed)) {
            ShowMsgBox(windowTitle(), QString(),
                       LangFormat(LangText(QStringLiteral("MSG_FOLDER_NOT_EXIST"), QStringLiteral("The folder \"%s\" does not exist.")),
                                  platform::VisibleName(typed)),
                       MB_OK | MB_ICONWARNING);
        } else {
            ePath->setText(FFolder); // a folder it may not go to (above its root): back to where it is
        }
        ePath->setFocus();
        ePath->selectAll();
        return;
    }
    QDialog::accept();
}

bool TfSelectFolder::AtTop() const
{
    return FFolder == u"/" || (!FRoot.isEmpty() && platform::PathsEqual(FFolder, FRoot));
}

bool TfSelectFolder::SetFolder(const QString& path)
{
    QStringList names;
    const QString folder = platform::CleanPath(path);
    if (!listFolders(folder, names))
        return false;
    FFolder = folder;
    ePath->setText(FFolder);
    lbFolders->clear();
    if (!AtTop()) {
        auto* up = new QListWidgetItem(QStringLiteral(".."), lbFolders);
        up->setData(Qt::UserRole, QString());
    }
    for (const QString& n : names) {
        // Shown as the panes show it; the item keeps the name itself.
        auto* item = new QListWidgetItem(platform::VisibleName(n), lbFolders);
        item->setData(Qt::UserRole, n);
    }
    return true;
}

void TfSelectFolder::Activated(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString name = item->data(Qt::UserRole).toString();
    if (name.isEmpty()) {
        const QString below = FFolder;
        if (SetFolder(KRFileSys::ParentOf(FFolder)))
            for (int i = 0; i < lbFolders->count(); ++i)
                if (lbFolders->item(i)->data(Qt::UserRole).toString() == platform::LastComponent(below))
                    lbFolders->setCurrentRow(i);
        return;
    }
    SetFolder(platform::JoinPath(FFolder, name));
}

QString TfSelectFolder::SelectedPath() const
{
    const QListWidgetItem* item = lbFolders->currentItem();
    const QString name = item && item->isSelected() ? item->data(Qt::UserRole).toString() : QString();
    return name.isEmpty() ? FFolder : platform::JoinPath(FFolder, name);
}

QString ChooseFolder(QWidget* owner, const QString& title, const QString& initial, const QString& root)
{
    TfSelectFolder dlg(owner, title, root);
    const QString rootPath = IsFolder(root) ? platform::CleanPath(root) : QString();
    const QString start = platform::CleanPath(initial);
    const bool inside = rootPath.isEmpty() || platform::PathsEqual(start, rootPath) || platform::IsPathUnder(rootPath, start);
    if (!(IsFolder(start) && inside && dlg.SetFolder(start)) && !(!rootPath.isEmpty() && dlg.SetFolder(rootPath))
        && !dlg.SetFolder(platform::HomeFolder()) && !dlg.SetFolder(QStringLiteral("/")))
        return {};
    if (dlg.exec() != QDialog::Accepted)
        return {};
    return dlg.SelectedPath();
}
