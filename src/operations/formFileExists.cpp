/*
 * Asks what to do when a copied or moved entry meets an existing one, showing both sides with
 * icon, folder, size and time. SetFileInfo does the main work: it completes each side from the
 * disk where needed, then decides which buttons are visible and enabled and how the two sides are
 * described. FDisabled and ShowResume feed into that decision, so they are set before it. A click
 * stores its answer bits in Answer and goes through done(), which also turns a dismissal into
 * feCancel and calls AnsweredEvent.
 */
#include "operations/formFileExists.h"
#include "platform/NameCodec.h"

#include "platform/FileOps.h"
#include "platform/PathInfo.h"
#include "shell/LangManager.h"
#include "shell/KRLabel.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileIconProvider>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Size is the marker for the whole record: with any value but -1 the caller's data is kept and the
// disk is not touched. If the entry cannot be read, size and times are cleared but IsFolder stays
// as the caller set it.
void completeFromDisk(TfeFileInfo& info)
{
    if (info.Size != -1)
        return;
    KRFileSys::TKRStat st;
    if (KRFileSys::GetStat(info.Path, st) == ERROR_SUCCESS) {
        // A folder counts as 0 bytes; its contents are not added up.
        info.Size = st.IsDir ? 0 : qint64(st.Size);
        info.IsFolder = st.IsDir;
        info.LastWrite = st.LastWrite;
        info.DisplayTime = QDateTime::fromSecsSinceEpoch(st.MTimeSec).toLocalTime();
    } else {
        info.Size = 0;
        info.LastWrite = 0;
        info.DisplayTime = QDateTime();
    }
}

// Tries the theme icon of the file's type, then the type's generic icon, and falls back to the
// provider's plain icon. Folders go straight to the provider. What is on the disk decides the
// kind; info.IsFolder counts only when the path does not exist.
QPixmap iconOf(const TfeFileInfo& info)
{
    static QFileIconProvider provider;
    // A side that is not on the disk (an entry inside an archive) gets the plain icon of its kind.
    const bool folder = KRFileSys::Exists(info.Path) ? platform::IsFolder(info.Path) : info.IsFolder;
    if (!folder) {
        // By the name alone: the file is not opened for its type.
        const QMimeType type = QMimeDatabase().mimeTypeForFile(KRFileSys::FileNameOf(info.Path), QMimeDatabase::MatchExtension);
        const QIcon themed = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (!themed.isNull())
            return themed.pixmap(32, 32);
    }
    return provider.icon(folder ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File).pixmap(32, 32);
}

// The slash is kept: "/home/a.txt" gives "/home/", and a name without a slash gives an empty
// string.
QString folderPart(const QString& path)
{
    const qsizetype i = path.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? QString() : path.left(i + 1);
}

} // namespace

QString FileExistsSideText(const TfeFileInfo& info, bool newer)
{
    const QLocale loc = QLocale::system();
    const QString bytes = LangFormat(QStringLiteral("<b>%s</b> bytes"), loc.toString(info.Size));
    // A side whose time could not be read has an invalid DisplayTime, so its date and time are
    // left empty.
    const QString date = info.DisplayTime.isValid() ? loc.toString(info.DisplayTime.date(), QLocale::LongFormat) : QString();
    const QString time = info.DisplayTime.isValid() ? loc.toString(info.DisplayTime.time(), QLocale::ShortFormat) : QString();
    QString text = LangFormat(QStringLiteral("%s ( %s, %s )"), bytes, date, time);
    if (newer)
        text = QStringLiteral("<c0000FF>") + text + QStringLiteral("</c>");
    return text;
}

TfFileExists::TfFileExists(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fFileExists"));
    setWindowTitle(QStringLiteral("Confirm File/Folder Replace"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* top = new QVBoxLayout(this);
    lMsg = NewDialogLabel(this);
    lMsg->setObjectName(QStringLiteral("lMsg"));
    lMsg->setText(QStringLiteral("A destination folder already contains a file/folder named"));
    lFileName = NewDialogLabel(this);
    lFileName->setObjectName(QStringLiteral("lFileName"));
    lFileName->SetPlain(true);
    QFont bold = lFileName->font();
    bold.setBold(true);
    lFileName->setFont(bold);
    top->addWidget(lMsg);
    top->addWidget(lFileName);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->installEventFilter(this);
    auto* grid = new QGridLayout(Panel1);
    // Each side takes three grid rows: the caption, then the icon spanning two rows beside folder
    // and details. The existing side starts at row 0 and fills 0 to 2, the line sits in row 3, and
    // the incoming side starts at 4. The pointers are passed by reference so that the members
    // themselves are set.
    auto side = [&](TKRLabel*& label, QLabel*& img, TKRLabel*& dir, TKRLabel*& file, int row,
                    const char* name, const QString& caption) {
        label = NewDialogLabel(Panel1);
        label->setObjectName(QString::fromLatin1(name));
        label->setText(caption);
        img = new QLabel(Panel1);
        img->setFixedSize(32, 32);
        dir = NewDialogLabel(Panel1);
        dir->SetPlain(true);
        dir->SetElideMode(Qt::ElideMiddle);
        file = NewDialogLabel(Panel1);
        grid->addWidget(label, row, 0, 1, 2);
        grid->addWidget(img, row + 1, 0, 2, 1);
        grid->addWidget(dir, row + 1, 1);
        grid->addWidget(file, row + 2, 1);
    };
    side(lOrgLabel, imgOrg, lOrgDir, lOrgFile, 0, "lOrgLabel", QStringLiteral("Existing File:"));
    auto* bevel = new QFrame(Panel1);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    grid->addWidget(bevel, 3, 0, 1, 2);
    side(lNewLabel, imgNew, lNewDir, lNewFile, 4, "lNewLabel", QStringLiteral("Copying File:"));
    grid->setColumnStretch(1, 1);
    Panel1->setMinimumWidth(420);
    top->addWidget(Panel1);

    chkApplyAll = new QCheckBox(QStringLiteral("&Apply to all"), this);
    chkApplyAll->setObjectName(QStringLiteral("chkApplyAll"));
    top->addWidget(chkApplyAll);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* name, const QString& caption, unsigned tag) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // With no automatic default button, QDialog does not turn Enter into an answer that might
        // overwrite something.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        // Tag 0 means no answer bits: Cancel is connected to btnAbortClick instead, which ignores
        // the check box.
        if (tag)
            connect(b, &QPushButton::clicked, this, [this, tag] { bBtnClick(tag); });
        return b;
    };
    btnResume = button("btnResume", QStringLiteral("Res&ume"), feResume);
    btnOverwrite = button("btnOverwrite", QStringLiteral("Over&write"), feOverwrite);
    btnSkip = button("btnSkip", QStringLiteral("&Skip"), feSkip);
    btnOverNewer = button("btnOverNewer", QStringLiteral("Overwrite N&ewer"), feOverwriteNewer);
    // Shares its answer bit with btnOverNewer; SetFileInfo shows one of the two, depending on
    // whether the incoming entry is a folder.
    btnReplace = button("btnReplace", QStringLiteral("Replac&e Folder"), feOverwriteNewer);
    btnRename = button("btnRename", QStringLiteral("&Rename"), feRename);
    btnAbort = button("btnAbort", QStringLiteral("&Cancel"), 0);
    connect(btnAbort, &QPushButton::clicked, this, &TfFileExists::btnAbortClick);
    btnResume->hide();
    btnReplace->hide();
    top->addLayout(buttons);
    TranslateForm(QStringLiteral("formFileExists"), this);
}

void TfFileExists::SetMoving(bool moving)
{
    // Passing false changes nothing, so it does not bring the copy caption back after a move.
    if (moving)
        lNewLabel->setText(LangText(QStringLiteral("MSG_MOVING_FILE"), QStringLiteral("Moving File:")));
}

void TfFileExists::ShowResume(bool on)
{
    // The wish is remembered because SetFileInfo sets the button's visibility again and hides it
    // for folders.
    FResumeShown = on;
    btnResume->setVisible(on);
}

void TfFileExists::SetFileNames(const QString& existing, const QString& incoming)
{
    // Size stays at its default -1 on both sides, which makes SetFileInfo read them from the disk.
    TfeFileInfo e, i;
    e.Path = existing;
    i.Path = incoming;
    SetFileInfo(e, i);
}

void TfFileExists::SetFileInfo(const TfeFileInfo& existing, const TfeFileInfo& incoming)
{
    Existing = existing;
    Incoming = incoming;
    completeFromDisk(Existing);
    completeFromDisk(Incoming);
    // The incoming entry's kind selects the buttons, while the existing entry's kind selects the
    // texts further down.
    const bool folder = Incoming.IsFolder;
    btnOverNewer->setVisible(!folder);
    btnReplace->setVisible(folder);

    // The rules that keep data safe are the engine's own, so a remembered answer obeys them too.
    const unsigned disabled = FDisabled | ConflictDisabledAnswers(Existing.Path, Incoming.Path, folder);
    // A set bit disables the matching button, and feOverwriteNewer covers two of them. Skip,
    // Rename and Cancel are not touched here, so there is a way out even when each overwriting
    // answer is refused.
    btnOverwrite->setEnabled(!(disabled & feOverwrite));
    btnOverNewer->setEnabled(!(disabled & feOverwriteNewer));
    btnReplace->setEnabled(!(disabled & feOverwriteNewer));
    btnResume->setEnabled(!(disabled & feResume));
    btnResume->setVisible(FResumeShown && !folder);

    // Names and folders read as the panes show them: a byte that is not UTF-8 as \xNN.
    lFileName->setText(platform::VisibleName(KRFileSys::FileNameOf(Existing.Path)));
    if (Existing.IsFolder) {
        // These labels now hold raw paths, which must not be read as markup; the file branch
        // switches markup back on for the bold size and the colour.
        lOrgFile->SetPlain(true);
        lNewFile->SetPlain(true);
        lOrgFile->setText(platform::VisibleName(Existing.Path));
        lNewFile->setText(platform::VisibleName(Incoming.Path));
        btnOverwrite->setText(LangText(QStringLiteral("MERGE_FOLDER"), QStringLiteral("Mer&ge")));
    } else {
        lOrgFile->SetPlain(false);
        lNewFile->SetPlain(false);
        // The comparison is strict, so equal times highlight neither side. With 200 existing and
        // 100 incoming, only the existing side is coloured.
        lOrgFile->setText(FileExistsSideText(Existing, Existing.LastWrite > Incoming.LastWrite));
        lNewFile->setText(FileExistsSideText(Incoming, Incoming.LastWrite > Existing.LastWrite));
    }
    lOrgDir->setText(platform::VisibleName(folderPart(Existing.Path)));
    lNewDir->setText(platform::VisibleName(folderPart(Incoming.Path)));
    imgOrg->setPixmap(iconOf(Existing));
    imgNew->setPixmap(iconOf(Incoming));
    adjustSize();
}

void TfFileExists::bBtnClick(unsigned tag)
{
    // The answer must be stored before done(), which takes 0 for a dismissal. Skip with the box
    // ticked gives feSkip | feApplyToAll.
    Answer = tag | (chkApplyAll->isChecked() ? unsigned(feApplyToAll) : 0u);
    done(1);
}

void TfFileExists::btnAbortClick()
{
    Answer = feCancel;
    done(2);
}

void TfFileExists::done(int r)
{
    if (Answer == 0) { // closed, or Esc
        Answer = feCancel;
        r = 2;
    }
    QDialog::done(r);
    // Reported after QDialog::done, so the dialog is already hidden when the callback runs, and
    // the flag keeps a repeated close from reporting again.
    if (!FSignalled) {
        FSignalled = true;
        if (AnsweredEvent)
            AnsweredEvent(Answer);
    }
}

bool TfFileExists::eventFilter(QObject* o, QEvent* e)
{
    // Draws the white rounded card behind the panel's labels. Returning false lets the paint event
    // continue to the panel.
    if (o == Panel1 && e->type() == QEvent::Paint) {
        QPainter p(Panel1);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(QColor(0xE6, 0xE6, 0xE6));
        // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp
        // and inside the panel: a width of 420 is drawn from 0.5 to 419.5.
        p.drawRoundedRect(QRectF(Panel1->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        return false;
    }
    return QDialog::eventFilter(o, e);
}
