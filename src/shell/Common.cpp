#include "shell/Common.h"
#include "platform/NameCodec.h"

#include "shell/KRLabel.h"
#include "shell/formDelWarning.h"
#include "shell/formSelectFolder.h"
#include "platform/PathInfo.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

TKorvandelSetting* GlobalSetting = nullptr;
TKRFileSkin* GlobalSkin = nullptr;
TKRDriveList* GlobalDriveList = nullptr;
bool IsVistaOrLater = true;
TCommonSettingAccess CommonSettingAccess;

namespace {
QPointer<QWidget>& MainForm()
{
    static QPointer<QWidget> form;
    return form;
}
TFolderTreePicker& TreePicker()
{
    static TFolderTreePicker picker;
    return picker;
}
} // namespace

void SetApplicationMainForm(QWidget* form) { MainForm() = form; }

QWidget* ApplicationMainForm()
{
    if (QWidget* w = MainForm())
        return w;
    return QApplication::activeWindow();
}

// --- Errors and questions -----------------------------------------------------------------

QString SystemErrorText(DWORD code)
{
    const QString text = Win32ErrorText(code);
    // The table's own fallback means the system has no text for the code.
    if (text != QStringLiteral("Unknown error occurred. Error number: %1").arg(code))
        return text;
    return LangFormat(LangText(QStringLiteral("MSG_UNKNOWN_ERROR"), QStringLiteral("Unknown error occurred. Error number: %d")),
                      qint64(code));
}

namespace {
TMessageBoxHook& MessageBoxHook()
{
    static TMessageBoxHook hook;
    return hook;
}
} // namespace

TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook)
{
    std::swap(MessageBoxHook(), hook);
    return hook;
}

bool AnswerMessageBoxByHook(const QString& title, const QString& text, UINT flags, int* result)
{
    const TMessageBoxHook& hook = MessageBoxHook();
    if (!hook)
        return false;
    const int r = hook(title, text, flags);
    if (result)
        *result = r;
    return true;
}

bool ShowSystemError(DWORD code, const QString& title, bool ask, const QString& path)
{
    QString text = SystemErrorText(code);
    if (!path.isEmpty())
        text = u'"' + platform::VisibleName(path) + QStringLiteral("\"\n") + text;
    if (ask)
        text += u'\n' + LangText(QStringLiteral("MSG_WANTTOCONTINUE2"),
                                 QStringLiteral("Do you want to keep working on the rest of the files?"));
    int answer = 0;
    if (AnswerMessageBoxByHook(title, text, (ask ? MB_YESNO : MB_OK) | MB_ICONERROR, &answer))
        return answer == IDYES || answer == IDOK;
    QMessageBox box(QMessageBox::Critical,
                    title.isEmpty() ? LangText(QStringLiteral("TITLE_ERROR"), QStringLiteral("Korvandel Error")) : title, text,
                    ask ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box.setObjectName(QStringLiteral("SystemErrorBox"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const int r = box.exec();
    return r == QMessageBox::Yes || r == QMessageBox::Ok;
}

bool ConfirmDelete(int count, const QString& name, int& mode)
{
    QPointer<TfDelWarning> form = new TfDelWarning(ApplicationMainForm());
    QString action;
    switch (mode) {
    case qdmRecycleBin:
        action = LangText(QStringLiteral("MSG_DELWARN_RECYCLEBIN"), QStringLiteral("send to the <b>Trash</b>"));
        if (CommonSettingAccess.ShowDelBtn && CommonSettingAccess.ShowDelBtn())
            form->btnDelete->show();
        break;
    case qdmDelete:
        action = LangText(QStringLiteral("MSG_DELWARN_DELETE"), QStringLiteral("<b>delete</b>"));
        break;
    default:
        action = LangText(QStringLiteral("MSG_DELWARN_SHRED"),
                          QStringLiteral("<b>shred</b> (<cFF0000>nothing shredded can be recovered</c>)"));
        break;
    }
    QString msg;
    if (count == 1) {
        // A name wider than the main window is shortened at its end, keeping the extension.
        QFont bold = form->lMsg->font();
        bold.setBold(true);
        const QFontMetrics fm(bold);
        QWidget* main = ApplicationMainForm();
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int mainW = main ? main->width() : screen ? screen->availableGeometry().width() : 800;
        const QString visible = platform::VisibleName(name); // as the panes show it
        QString shown = visible;
        if (fm.horizontalAdvance(visible) > mainW) {
            const int dot = visible.lastIndexOf(u'.');
            const QString ext = dot > 0 ? visible.mid(dot) : QString();
            const QString stem = visible.left(visible.size() - ext.size());
            shown = fm.elidedText(stem, Qt::ElideRight, qMax(mainW - 150 - fm.horizontalAdvance(ext), 0)) + ext;
        }
        msg = LangFormat(LangText(QStringLiteral("MSG_DELWARNING1"),
                                  QStringLiteral("Are you sure you want to %s a following file/folder?\n\n<b><c0000FF>%s</c></b>")),
                         action, MarkupEscape(shown));
    } else {
        msg = LangFormat(
            LangText(QStringLiteral("MSG_DELWARNING2"),
                     QStringLiteral("Are you sure you want to %s folowing files/folders?\n\n<c0000FF>%d selected files/folders</c></b>")),
            action, count);
    }
    form->lMsg->setText(msg);
    if (CommonSettingAccess.DefDelBtn)
        form->FDefaultButton = CommonSettingAccess.DefDelBtn();
    const int r = form->exec(); // the form frees itself when it closes
    if (r == mrDelWarningDelete) {
        mode = qdmDelete;
        return true;
    }
    return r == 1;
}

// --- Folders --------------------------------------------------------------------------------

void SetFolderTreePicker(TFolderTreePicker picker) { TreePicker() = std::move(picker); }

namespace {
QString FolderDialog(QWidget* owner, const QString& title, const QString& initial, const QString& root,
                     QString* displayName)
{
    // The program's own chooser: names are read and handed back as bytes, which Qt's file
    // dialog would turn into other text when they are not UTF-8.
    const QString chosen = ChooseFolder(owner, title, initial, root);
    if (chosen.isEmpty())
        return {};
    if (displayName)
        *displayName = chosen == QLatin1StringView("/") ? chosen : platform::LastComponent(chosen);
    return chosen;
}
} // namespace

QString PickFolderFromTree(const QString& path, const QString& caption)
{
    if (const TFolderTreePicker& picker = TreePicker())
        return picker(path, caption);
    return FolderDialog(ApplicationMainForm(),
                        caption.isEmpty() ? LangText(QStringLiteral("SELECT_FOLDER"), QStringLiteral("Select Folder")) : caption,
                        path, QString(), nullptr);
}

QString SelectFolderDialog(QWidget* owner, const QString& initial, const QString&, QString* displayName, const QString& root)
{
    return FolderDialog(owner, LangText(QStringLiteral("SELECT_FOLDER"), QStringLiteral("Select Folder")), initial, root,
                        displayName);
}

QString BrowseForNetwork(QWidget* owner, const QString& initial, QString* displayName)
{
    // The desktop mounts network shares under its runtime folder; else the usual mount points.
    QString start = initial;
    if (start.isEmpty())
        for (const QString& c : {qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/gvfs"), QStringLiteral("/mnt")})
            if (platform::IsFolder(c)) {
                start = c;
                break;
            }
    return FolderDialog(owner, LangText(QStringLiteral("NETWORK"), QStringLiteral("Network")), start, QString(), displayName);
}

QString GetUserFolder(int kind)
{
    static const QStandardPaths::StandardLocation locations[] = {
        QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::PicturesLocation,
        QStandardPaths::MusicLocation,   QStandardPaths::MoviesLocation,    QStandardPaths::DownloadLocation};
    if (kind < 0 || kind > qufDownloads)
        return {};
    if (kind >= qufDocuments && CommonSettingAccess.UserFolderPath) {
        const QString over = CommonSettingAccess.UserFolderPath(kind);
        if (platform::IsFolder(over))
            return over;
    }
    const QString path = QStandardPaths::writableLocation(locations[kind]);
    return platform::IsFolder(path) ? path : QString();
}

// --- The private temporary folder -----------------------------------------------------------

namespace {

// Opens the entry without following a symlink and checks that it is a folder of this user that
// nobody else may enter; a folder just made here gets 0700 whatever the umask left.
bool CheckPrivateFolder(const QByteArray& path, bool justCreated)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && justCreated)
        ok = ::fchmod(fd, 0700) == 0;
    else if (ok)
        ok = (st.st_mode & 077) == 0 && (st.st_mode & S_IRWXU) == S_IRWXU;
    ::close(fd);
    return ok;
}

bool MakeOrCheckPrivateFolder(const QByteArray& path)
{
    const bool created = ::mkdir(path.constData(), 0700) == 0;
    if (!created && errno != EEXIST)
        return false;
    return CheckPrivateFolder(path, created);
}

QString MakeFreshPrivateFolder(const QByteArray& stem)
{
    QByteArray tmpl = stem + "-XXXXXX";
    return ::mkdtemp(tmpl.data()) ? platform::DecodeName(tmpl) : QString(); // mkdtemp makes it 0700
}

bool UsableRuntimeFolder(const QString& dir)
{
    if (dir.isEmpty() || !dir.startsWith(u'/'))
        return false;
    struct stat st {};
    const QByteArray p = platform::EncodeName(dir);
    return ::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString PrivateFolderIn(const QString& base, const QString& name)
{
    if (base.isEmpty() || name.isEmpty())
        return {};
    const QByteArray path = platform::EncodeName(base + u'/' + name);
    return MakeOrCheckPrivateFolder(path) ? platform::DecodeName(path) : MakeFreshPrivateFolder(path);
}

QString GetAppTempFolder()
{
    // The runtime folder is the user's own; the shared temporary folder gets the user's id in
    // the name, so that users do not take each other's name away.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const bool useRuntime = UsableRuntimeFolder(runtime);
    const QString base = useRuntime ? runtime : platform::TempFolder();
    const QString name = useRuntime ? QStringLiteral("KorvandelTmp") : QStringLiteral("KorvandelTmp-%1").arg(::geteuid());
    const QByteArray path = platform::EncodeName(base + u'/' + name);
    if (MakeOrCheckPrivateFolder(path))
        return platform::DecodeName(path);
    // The name is taken by something we must not use: one fresh folder for this process.
    static std::mutex lock;
    static QString fallback;
    std::lock_guard<std::mutex> g(lock);
    if (fallback.isEmpty() || !CheckPrivateFolder(platform::EncodeName(fallback), false))
        fallback = MakeFreshPrivateFolder(path);
    return fallback;
}

// --- Clipboard, editing -----------------------------------------------------------------------

void CopyTextToClipboard(const QString& text)
{
    // As the bytes of the text's names: setText would write a name that is not valid UTF-8 as
    // another name. Valid text gives its UTF-8 as before.
    if (QClipboard* c = QGuiApplication::clipboard()) {
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/plain"), platform::EncodeName(text));
        c->setMimeData(data);
    }
}

namespace {

// Gives a path completer its folder model when its edit is first focused or typed in: the model
// reads on a thread of its own, which an edit that is never used should not cost.
class TKRPathModelLoader : public QObject {
public:
    TKRPathModelLoader(QLineEdit* edit, QCompleter* completer) : QObject(completer), FCompleter(completer)
    {
        edit->installEventFilter(this);
        // The model reads a folder only when asked: ask for the one being typed in.
        QObject::connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) {
            QFileSystemModel* model = Model();
            const int slash = int(text.lastIndexOf(u'/'));
            if (slash < 0)
                return;
            const QModelIndex folder = model->index(slash == 0 ? QStringLiteral("/") : text.left(slash));
            if (folder.isValid() && model->canFetchMore(folder))
                model->fetchMore(folder);
        });
    }
    QFileSystemModel* Model()
    {
        if (auto* m = qobject_cast<QFileSystemModel*>(FCompleter->model()))
            return m;
        auto* m = new QFileSystemModel(FCompleter);
        m->setRootPath(QString());
        FCompleter->setModel(m);
        return m;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::KeyPress) {
            o->removeEventFilter(this);
            Model();
        }
        return false;
    }

private:
    QCompleter* FCompleter;
};

} // namespace

void EnableAutoComplete(QWidget* w, bool isEdit)
{
    if (!w)
        return;
    QLineEdit* edit = nullptr;
    if (isEdit) {
        edit = qobject_cast<QLineEdit*>(w);
        if (auto* combo = qobject_cast<QComboBox*>(w))
            edit = combo->lineEdit();
    } else {
        edit = w->findChild<QLineEdit*>();
    }
    // An editable combo box comes with a completer over its own items: that one is replaced.
    static const char* const kPaths = "korvPathCompleter";
    if (!edit || (edit->completer() && edit->completer()->property(kPaths).toBool()))
        return;
    auto* completer = new QCompleter(edit);
    completer->setProperty(kPaths, true);
    completer->setCaseSensitivity(Qt::CaseSensitive); // file names are
    new TKRPathModelLoader(edit, completer);
    if (auto* combo = qobject_cast<QComboBox*>(edit->parentWidget()); combo && combo->lineEdit() == edit)
        combo->setCompleter(completer);
    else
        edit->setCompleter(completer);
}

void SetImeMode(QWidget* w, int mode)
{
    if (!w || (mode != 0 && mode != 1))
        return;
    Qt::InputMethodHints h = w->inputMethodHints();
    w->setInputMethodHints(mode == 1 ? h | Qt::ImhLatinOnly : h & ~Qt::ImhLatinOnly);
}

void CopyPngBlock(const QImage& src, int x, int y, int w, int h, QImage& dst, int tx, int ty)
{
    if (src.isNull() || dst.isNull() || w <= 0 || h <= 0)
        return;
    // The painter clips the block to both images; Source copies the alpha as it is.
    QPainter p(&dst);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(tx, ty), src, QRect(x, y, w, h));
}
