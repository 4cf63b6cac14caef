#include "TestSupport.h"

#include "archive/formAddToArchive.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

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
    EXPECT_TRUE(d.eExternalProg->isHidden());
    EXPECT_FALSE(d.cbVolume->isEnabled());

    d.SetFormat(akSevenZip); // the 7z radio's tag is 3, its kind 5
    EXPECT_EQ(d.GetFormat(), akSevenZip);
    EXPECT_EQ(d.cbFileName->itemText(0), QStringLiteral("report.7z"));
    EXPECT_EQ(d.cbFileName->itemText(1), QStringLiteral("/other/report.7z"));
    EXPECT_EQ(d.eExternalProg->text(), QStringLiteral("/usr/bin/7zz"));
    EXPECT_FALSE(d.eExternalProg->isHidden());
    EXPECT_TRUE(d.cbVolume->isEnabled());

    // A typed name keeps its own extension and gets the format's appended.
    d.SetFormat(akZIP);
    d.cbFileName->setEditText("x.rar");
    EXPECT_EQ(d.GetFileName(), QStringLiteral("x.rar.zip"));
    d.cbFileName->setEditText("x.ZIP");
    EXPECT_EQ(d.GetFileName(), QStringLiteral("x.ZIP"));
}

TEST(AddToArchiveDialog, OkNeedsARunnableArchiverExceptForZip)
{
    TestDir dir;
    const QString tool = dir.createFileWithContent("bin/arch", "#!/bin/sh\n");
    const QString plain = dir.createFileWithContent("bin/notes", "text");
    QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
    TfAddToArc d;
    d.ExpandMacros = [&](const QString& t) { return QString(t).replace("$(PROGRAMDIR)", dir.filePath("bin")); };
    d.cbFileName->addItem("a");
    d.SetFormat(akARJ);
    for (const QString& path : {QStringLiteral("/nowhere/arj"), plain}) {
        d.eExternalProg->setText(path);
        d.btnOkClick();
        EXPECT_EQ(d.result(), QDialog::Rejected) << path.toStdString();
    }
    d.eExternalProg->setText("$(PROGRAMDIR)/arch");
    d.btnOkClick();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.ArjProg, QStringLiteral("$(PROGRAMDIR)/arch"));

    TfAddToArc z;
    z.SetFormat(akZIP);
    z.btnOkClick();
    EXPECT_EQ(z.result(), QDialog::Accepted);
}
