// Shows the Advanced Rename dialog over a small temporary folder with three rules applied, one
// new name taken by a file outside the batch; with --attributes the Change Attributes dialog
// for one of its files instead. --screenshot FILE saves the dialog as a picture instead of
// waiting.
#include "operations/formAdvRename.h"
#include "operations/formChangeAttr.h"

#include <QApplication>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString shot;
    bool attributes = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--screenshot") && i + 1 < argc)
            shot = QString::fromLocal8Bit(argv[i + 1]);
        attributes = attributes || arg == QLatin1String("--attributes");
    }
    QTemporaryDir tmp;
    QStringList paths;
    for (const char* name : {"holiday beach.JPG", "holiday sunset.jpg", "Family dinner.jpeg", "notes.txt", "what?.png"}) {
        QFile f(tmp.filePath(QString::fromUtf8(name)));
        f.open(QIODevice::WriteOnly);
        paths << f.fileName();
    }
    QFile taken(tmp.filePath("004 Notes.txt"));
    taken.open(QIODevice::WriteOnly);
    if (attributes) {
        TKRAttrItem item;
        ReadAttrItem(paths[0], item);
        item.Label = QStringLiteral("holiday beach.JPG (1 / 5)");
        TfChangeAttr attr;
        if (!shot.isEmpty())
            QTimer::singleShot(300, [&] {
                attr.grab().save(shot);
                attr.done(2);
            });
        attr.Execute(item);
        return 0;
    }
    TfAdvRename dlg(nullptr, {tmp.filePath("advrename.save"), tmp.filePath("advrename.save")});
    dlg.Prepare(paths);
    for (const char* line : {"cas;upperword;name", "cas;lower;ext", "num;1;1;3;first;name"})
        dlg.FManager->AddAction(RenameActionFromLine(QString::fromLatin1(line)));
    dlg.FManager->AddAction(RenameActionFromLine(QStringLiteral("ins; ;4;name")));
    dlg.UpdateActionList();
    dlg.pcActions->setCurrentIndex(4);
    if (shot.isEmpty())
        return dlg.exec() == QDialog::Accepted ? 0 : 1;
    dlg.show();
    QTimer::singleShot(300, [&] {
        dlg.grab().save(shot);
        app.quit();
    });
    return app.exec();
}
