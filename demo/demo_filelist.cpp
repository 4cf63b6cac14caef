// Shows a folder in the file list control, in one style or in each of the four styles side by
// side, with the drives at the end; --screenshot FILE saves the window once icons are loaded.
//   demo_filelist [FOLDER] [--layout auto|names|details|thumbnails|all] [--screenshot FILE]
#include "controls/KRFileListView.h"
#include "platform/MountTable.h"
#include "platform/Volume.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QTimer>
#include <QWidget>

namespace {

// Fills file list controls from the disk and lets the user browse in them. For each requested
// style, main creates a view, gives it its callbacks and calls ListFolder, which replaces the
// view's whole content; opening a folder or drive calls ListFolder again on that same view, so the
// views move independently. Each listing holds the parent entry, then the folder's entries, then
// the mounted drives, whose names double as the paths to open.
void ListFolder(TKRFileListView* v, const QString& folder)
{
    v->SetPath(folder);
    TKRFileList* l = v->FileList();
    // Lives until the function returns, so it spans the clearing and all the additions below.
    TKRFileListUpdate update(*l);
    l->Clear();
    // The root has no parent to go to, so it gets no ".." entry; any other folder does, dated with
    // the folder's own time.
    if (QDir(folder).absolutePath() != QLatin1String("/"))
        l->AddFile(QStringLiteral(".."), FILE_ATTRIBUTE_DIRECTORY, 0,
                   UnixToFileTime(QFileInfo(folder).lastModified().toSecsSinceEpoch()));
    // The dot entries are left out because ".." has been added by hand above.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                             QDir::DirsFirst | QDir::Name);
    for (const QFileInfo& fi : entries) {
        DWORD attrs = 0;
        if (fi.isDir())
            attrs |= FILE_ATTRIBUTE_DIRECTORY;
        if (fi.fileName().startsWith(QLatin1Char('.')))
            attrs |= FILE_ATTRIBUTE_HIDDEN;
        if (!fi.isWritable())
            attrs |= FILE_ATTRIBUTE_READONLY;
        // isDir() follows links, so a link to a folder carries both the directory and the reparse
        // point attribute.
        if (fi.isSymLink())
            attrs |= FILE_ATTRIBUTE_REPARSE_POINT;
        l->AddFile(fi.fileName(), attrs, fi.isDir() ? 0 : quint64(fi.size()),
                   UnixToFileTime(fi.lastModified().toSecsSinceEpoch()));
    }
    for (const platform::MountEntry& d : platform::CurrentMountTable().Drives())
        l->AddItem(d.MountPoint, d.FsType, 0, 0, 0, fkDrive);
}

TKRListStyle StyleOf(const QString& s)
{
    if (s == QLatin1String("names"))
        return qlsNames;
    if (s == QLatin1String("details"))
        return qlsDetails;
    if (s == QLatin1String("thumbnails"))
        return qlsThumbnails;
    // An unknown style name is not refused but shown as auto.
    return qlsAuto;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString folder = QDir::currentPath(), style = QStringLiteral("all"), shot;
    const QStringList args = app.arguments();
    // Starts at 1 to skip the program name; an option's value is consumed by the extra increment,
    // and the last plain argument wins as the folder.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--layout") && i + 1 < args.size())
            style = args[++i];
        else if (args[i] == QLatin1String("--screenshot") && i + 1 < args.size())
            shot = args[++i];
        else
            folder = args[i];
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("File list: ") + folder);
    auto* grid = new QGridLayout(&window);
    std::vector<TKRFileListView*> views;
    const QStringList styles = style == QLatin1String("all")
        ? QStringList{"auto", "names", "details", "thumbnails"} : QStringList{style};
    for (int i = 0; i < styles.size(); ++i) {
        auto* v = new TKRFileListView(&window);
        v->SetListStyle(StyleOf(styles[i]));
        v->DriveSpace = [](const QString& root, quint64& total, quint64& free) {
            platform::VolumeSpace s;
            const auto table = platform::CurrentMountTablePtr();
            const platform::MountEntry* d = table->DriveAt(root);
            // The tests run from left to right, so space is read only for a known fixed drive;
            // otherwise total and free are left untouched.
            if (!d || d->DriveType != DRIVE_FIXED || !platform::ReadVolumeSpace(root, s))
                return false;
            total = s.Total;
            free = s.Free;
            return true;
        };
        ListFolder(v, folder);
        // Captures v by value, since the loop variable is gone by the time an item is opened.
        // cleanPath resolves the parent entry: "/tmp/a/.." becomes "/tmp".
        v->OnExecute = [v](TKRCustomFileListView*, TKRFileItem* it) {
            if (it && it->Kind == fkFolder)
                ListFolder(v, QDir::cleanPath(v->Path() + QLatin1Char('/') + it->GetFileName()));
            else if (it && it->Kind == fkDrive)
                ListFolder(v, it->Name);
        };
        // Show the selection and the focus: two entries selected, the focus on a third.
        if (v->FileList()->Count() > 4) {
            v->Select(2, true);
            v->Select(3, true);
            v->SetItemIndex(4);
        }
        // Two columns, filled row by row: view 3 lands in row 1, column 1.
        grid->addWidget(v, i / 2, i % 2);
        views.push_back(v);
    }
    window.resize(styles.size() > 1 ? 1240 : 760, styles.size() > 1 ? 780 : 560);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    views.front()->setFocus();
    if (!shot.isEmpty()) {
        // Capturing by reference works because window, shot and app outlive the exec() call below.
        QTimer::singleShot(1500, &window, [&] {
            window.grab().save(shot);
            app.quit();
        });
    }
    return app.exec();
}
