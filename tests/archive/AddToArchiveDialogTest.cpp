/*
 * Builds TfAddToArc dialogs in the test process and drives them through their widgets and methods,
 * without a person at the screen. SetFormat picks the archive kind, and the tests then read back
 * what followed in the name list, the external program row and the volume box. btnOkClick is
 * called directly, and result() tells whether the dialog accepted. The last test shows the dialog
 * first, because its position checks need a finished layout.
 */
#include "TestSupport.h"

#include "archive/formAddToArchive.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <vector>

TEST(AddToArchiveDialog, FormatDrivesNamesAndArchiverRow)
{
    TfAddToArc d;
    d.cbFileName->addItem("report");
    d.cbFileName->addItem("/other/report");
    d.cbFileName->setCurrentIndex(0);
    d.SevenZipProg = "/usr/bin/7zz";
    d.SetFormat(akZIP);
    EXPECT_EQ(d.GetFormat(), akZIP);
    EXPECT_EQ(d.cbFileName->itemText(0), QStringLiteral("report.zip"));
    // This dialog is never shown, so isVisible would be false for every widget; isHidden tells
    // whether the row itself was hidden.
    EXPECT_TRUE(d.eExternalProg->isHidden());
    EXPECT_FALSE(d.cbVolume->isEnabled());

    d.SetFormat(akSevenZip); // the 7z radio's tag is 3, its kind 5
    EXPECT_EQ(d.GetFormat(), akSevenZip);
    EXPECT_EQ(d.cbFileName->itemText(0), QStringLiteral("report.7z"));
    // Every listed name follows the format, not just the current one, and a folder in front is
    // kept. On the first item the old extension is replaced, not stacked: report.zip becomes
    // report.7z.
    EXPECT_EQ(d.cbFileName->itemText(1), QStringLiteral("/other/report.7z"));
    EXPECT_EQ(d.eExternalProg->text(), QStringLiteral("/usr/bin/7zz"));
    EXPECT_FALSE(d.eExternalProg->isHidden());
    EXPECT_TRUE(d.cbVolume->isEnabled());

    // A typed name keeps its own extension and gets the format's appended.
    d.SetFormat(akZIP);
    d.cbFileName->setEditText("x.rar");
    EXPECT_EQ(d.GetFileName(), QStringLiteral("x.rar.zip"));
    // The extension is matched without regard to case, so nothing is appended and the typed
    // capitals stay.
    d.cbFileName->setEditText("x.ZIP");
    EXPECT_EQ(d.GetFileName(), QStringLiteral("x.ZIP"));
}

TEST(AddToArchiveDialog, OkNeedsARunnableArchiverExceptForZip)
{
    TestDir dir;
    const QString tool = dir.createFileWithContent("bin/arch", "#!/bin/sh\n");
    const QString plain = dir.createFileWithContent("bin/notes", "text");
    // Only this file is given the execute bit; the other one exists but serves as a program that
    // cannot be run.
    QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
    TfAddToArc d;
    // Turns "$(PROGRAMDIR)/arch" into the path of the executable made above.
    d.ExpandMacros = [&](const QString& t) { return QString(t).replace("$(PROGRAMDIR)", dir.filePath("bin")); };
    d.cbFileName->addItem("a");
    d.SetFormat(akARJ);
    // The refused paths come before the good one: a fresh QDialog already reports Rejected, while
    // an earlier Accepted would still be there to read.
    for (const QString& path : {QStringLiteral("/nowhere/arj"), plain}) {
        d.eExternalProg->setText(path);
        d.btnOkClick();
        EXPECT_EQ(d.result(), QDialog::Rejected) << path.toStdString();
    }
    d.eExternalProg->setText("$(PROGRAMDIR)/arch");
    d.btnOkClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The text is stored with its macro unexpanded, although the check on OK needed the expanded
    // path.
    EXPECT_EQ(d.ArjProg, QStringLiteral("$(PROGRAMDIR)/arch"));

    // A second dialog starts again from Rejected, so Accepted here can only come from its own
    // click.
    TfAddToArc z;
    z.SetFormat(akZIP);
    z.btnOkClick();
    EXPECT_EQ(z.result(), QDialog::Accepted);
}

// The designed dialog: its caption and size, every field's text and default, and the three
// numbered sections from top to bottom with their fields indented below the headings and the
// two buttons at the bottom right.
TEST(AddToArchiveDialog, FieldsAndTheirPlaces)
{
    TfAddToArc d;
    d.SetFormat(akRAR); // the archiver row shows
    d.show();
    // Lets pending layout work finish, so that the sizes and positions read below are final.
    QCoreApplication::processEvents();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Add to Archive"));
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_GE(d.width(), 443);
    EXPECT_GE(d.height(), 354);

    // Texts are compared raw, with the & that marks the shortcut letter. Each name must be the
    // object name of a label or a button, as the loop below reads no other kind.
    const struct { const char* name; const char* text; } texts[] = {
        {"lSecName", "1. File Name"}, {"lFileName", "&Filename:"}, {"btnBrowseFile", "..."},
        {"lSecFormat", "2. Archive Type"}, {"rbZIP", "&ZIP"}, {"rbRAR", "&RAR"}, {"rb7z", "&7z"}, {"rbALZ", "&ALZ"},
        {"rbARJ", "AR&J"}, {"lExtProg", "E&xternal Program:"}, {"btnBrowseExtProg", "..."},
        {"lHelp", "* Only ZIP format doesn't need an external program"}, {"lSecOptions", "3. Options"}, {"lLevel", "Le&vel:"},
        {"chkRecursive", "Includ&e Subfolders"}, {"lVolume", "Volume(&S):"}, {"lPassword", "&Password:"},
        {"btnOk", "Compress"}, {"btnCancel", "Cancel"},
    };
    auto widget = [&](const char* name) { return d.findChild<QWidget*>(QLatin1String(name)); };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        QWidget* w = widget(t.name);
        ASSERT_NE(w, nullptr);
        const QString text = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : qobject_cast<QAbstractButton*>(w)->text();
        EXPECT_EQ(text, QString::fromUtf8(t.text));
    }
    for (const char* heading : {"lSecName", "lSecFormat", "lSecOptions"})
        EXPECT_TRUE(qobject_cast<QLabel*>(widget(heading))->font().bold()) << heading;
    EXPECT_TRUE(d.rbZIP->font().bold());
    QWidget* browse = widget("btnBrowseFile");
    EXPECT_FALSE(browse->isEnabled());
    EXPECT_TRUE(browse->isHidden());
    auto items = [](QComboBox* c) {
        QStringList l;
        for (int i = 0; i < c->count(); ++i)
            l << c->itemText(i);
        return l;
    };
    EXPECT_EQ(items(d.cbCompLevel), (QStringList{"Best", "Normal", "Fast"}));
    EXPECT_EQ(d.cbCompLevel->currentIndex(), 1);
    EXPECT_EQ(items(d.cbVolume), (QStringList{"None", "1440 KB", "2880 KB", "5 MB", "10 MB", "20 MB", "50 MB", "100 MB"}));
    EXPECT_EQ(d.cbVolume->currentIndex(), 0);
    EXPECT_TRUE(d.cbVolume->isEditable());
    EXPECT_TRUE(d.cbFileName->isEditable());
    EXPECT_EQ(d.ePassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(d.btnOk->isDefault());

    // Top to bottom, each heading above its fields, which stand further right than it.
    auto top = [&](QWidget* w) { return w->mapTo(&d, QPoint(0, 0)).y(); };
    auto left = [&](QWidget* w) { return w->mapTo(&d, QPoint(0, 0)).x(); };
    using Row = std::vector<QWidget*>;
    const std::vector<Row> rows = {
        Row{widget("lSecName")}, Row{d.lFileName, d.cbFileName}, Row{widget("lSecFormat")}, Row{d.rbZIP, d.rbRAR, d.rb7z, d.rbALZ, d.rbARJ},
        Row{d.lExtProg, d.eExternalProg, d.btnBrowseExtProg}, Row{d.lHelp}, Row{widget("lSecOptions")}, Row{widget("lLevel"), d.cbCompLevel, d.chkRecursive},
        Row{widget("lVolume"), d.cbVolume}, Row{widget("lPassword"), d.ePassword}, Row{d.btnOk, d.btnCancel},
    };
    // Rows are compared by their first widget: a 20 pixel high one at y 10 needs the next row to
    // start below y 20.
    for (size_t r = 0; r + 1 < rows.size(); ++r)
        EXPECT_LT(top(rows[r].front()) + rows[r].front()->height() / 2, top(rows[r + 1].front())) << "row " << r;
    for (const auto& row : rows)
        for (size_t i = 0; i + 1 < row.size(); ++i)
            EXPECT_LT(left(row[i]), left(row[i + 1])) << row[i]->objectName().toStdString();
    for (const char* heading : {"lSecName", "lSecFormat", "lSecOptions"})
        EXPECT_LT(left(widget(heading)), left(d.lFileName)) << heading;
    EXPECT_GT(left(d.btnOk), d.width() / 2);
    // Integer arithmetic: at the smallest allowed height, 354, the button must start below 265.
    // Cancel's place follows from the row check, which puts it right of OK.
    EXPECT_GT(top(d.btnOk), d.height() * 3 / 4);
}
