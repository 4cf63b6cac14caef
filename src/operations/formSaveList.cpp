/*
 * Turns the selected entries of a pane into lines of text, lets the user edit them and writes the
 * result to a file. Execute keeps the selection and fills the preview; each change of a column box
 * or of the delimiter runs BuildPreview, which reads the choices through Options and makes one
 * line per entry with SaveListLine. Save takes the text of the preview, not the selection, so the
 * user's edits are what reaches the file. The file dialog and the modal loop sit behind the
 * function members AskFileName and RunModal, which the constructor fills with the real ones.
 */
#include "operations/formSaveList.h"

#include "controls/KRFileList.h"
#include "platform/AtomicFile.h"
#include "platform/NameCodec.h"
#include "shell/Common.h"
#include "shell/KRShellUtils.h"
#include "shell/LangManager.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

QString SaveListField(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    // Picks out the characters that need an escape. The backslash is one of them, since otherwise
    // a name holding a backslash and an "n" would read the same as a name holding a line feed.
    auto special = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u < 0xA0) || u == u'\\' || u == 0x2028 || u == 0x2029 || platform::IsEscapedByte(c);
    };
    // Most names need no escape and are returned as they are, without building a new string.
    if (std::none_of(text.begin(), text.end(), special))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!special(c)) {
            out += c;
        } else if (u == u'\\') {
            out += QLatin1String("\\\\");
        } else if (u == u'\n') {
            out += QLatin1String("\\n");
        } else if (u == u'\r') {
            out += QLatin1String("\\r");
        } else if (u == u'\t') {
            out += QLatin1String("\\t");
        } else if (u >= 0x80 && !platform::IsEscapedByte(c)) {
            // C1 controls, and the line and paragraph separators that break lines in editors
            // and in the preview itself, as the character; "\\xNN" is always one byte.
            out += QLatin1String("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(hex[(u >> shift) & 0xF]);
        } else {
            // What is left here is an escaped byte, a C0 control without a short form, or DEL, so
            // two digits are enough: 0x07 becomes "\x07".
            const unsigned v = platform::IsEscapedByte(c) ? platform::EscapedByteValue(c) : unsigned(u);
            out += QLatin1String("\\x");
            out += QLatin1Char(hex[(v >> 4) & 0xF]);
            out += QLatin1Char(hex[v & 0xF]);
        }
    }
    return out;
}

QString SaveListLine(const TKRFileItem& item, const TKRSaveListOptions& o)
{
    // An empty delimiter would run the columns together, so a tab stands in; this happens when
    // "Other" is chosen with nothing typed yet.
    const QString delimiter = o.Delimiter.isEmpty() ? QStringLiteral("\t") : o.Delimiter;
    QString line = SaveListField(o.Extension ? item.GetFileName() : item.Name);
    // The delimiter goes before each added value, so a line holding only the name has none and no
    // line gets an extra one at its end.
    auto column = [&](const QString& value) {
        line += delimiter;
        line += value;
    };
    if (o.Size)
        column(o.CommaInSize ? o.Locale.toString(qulonglong(item.Size)) : QString::number(item.Size));
    // The time as the file system keeps it, in UTC.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(FileTimeToUnixMSecs(item.Time), Qt::UTC);
    // Built from numbers and not through the locale, so the form is the same on each system: 7
    // March 2024 gives "2024/03/07".
    if (o.Date)
        column(QString::asprintf("%d/%02d/%02d", t.date().year(), t.date().month(), t.date().day()));
    if (o.Time)
        column(QString::asprintf("%02d:%02d:%02d", t.time().hour(), t.time().minute(), t.time().second()));
    if (o.Attributes)
        column(quaneShell::GetAttrString(item.Attributes));
    // Comments are free text and may hold line breaks, so they are escaped like names to keep the
    // entry on one line.
    if (o.Comment)
        column(SaveListField(item.Description));
    return line;
}

// Each line gets its own CR LF, the last one too. An empty list gives just the two bytes of the
// byte-order mark.
QByteArray SaveListFileData(const QStringList& lines)
{
    QString text;
    for (const QString& l : lines) {
        text += l;
        text += QLatin1String("\r\n");
    }
    QByteArray data("\xFF\xFE", 2);
    data.reserve(2 + text.size() * 2);
    // Each UTF-16 unit is written low byte first whatever the machine's byte order, so "A" becomes
    // 41 00. Surrogate pairs need no special care, as their two units follow each other in order.
    for (QChar c : text) {
        data.append(char(c.unicode() & 0xFF));
        data.append(char(c.unicode() >> 8));
    }
    return data;
}

DWORD WriteSaveListFile(const QString& path, const QStringList& lines)
{
    return platform::WriteFileAtomically(path, SaveListFileData(lines));
}

TfSaveList::TfSaveList(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fSaveList"));
    setWindowTitle(QStringLiteral("Save File List"));
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    top->addLayout(row);

    auto* columns = new QGroupBox(QStringLiteral("Columns to Save"), this);
    columns->setObjectName(QStringLiteral("gbColumns"));
    auto* grid = new QGridLayout(columns);
    auto box = [this, columns](const char* name, const char* caption, bool on) {
        auto* c = new QCheckBox(QString::fromUtf8(caption), columns);
        c->setObjectName(QLatin1String(name));
        // Set before the signal is connected, so that the starting state does not call
        // BuildPreview while the preview and the other boxes do not exist yet.
        c->setChecked(on);
        connect(c, &QCheckBox::toggled, this, [this] { BuildPreview(); });
        return c;
    };
    cbFilename = box("cbFilename", "&Filename", true);
    cbFilename->setEnabled(false); // the name is always written
    cbExtension = box("cbExtension", "&Extension", true);
    cbSize = box("cbSize", "&Size", true);
    cbCommaSize = box("cbCommaSize", "&Comma in Size", false);
    cbDate = box("cbDate", "&Date", true);
    cbTime = box("cbTime", "&Time", true);
    cbAttributes = box("cbAttributes", "&Attributes", false);
    cbComment = box("cbComment", "Comme&nt", false);
    QCheckBox* const boxes[8] = {cbFilename, cbExtension, cbSize, cbCommaSize, cbDate, cbTime, cbAttributes, cbComment};
    // Fills the grid column by column, four boxes in each: box 5, the time, lands in row 1 of
    // column 1.
    for (int k = 0; k < 8; ++k)
        grid->addWidget(boxes[k], k % 4, k / 4);
    row->addWidget(columns);

    auto* delim = new QGroupBox(QStringLiteral("Delimiter"), this);
    delim->setObjectName(QStringLiteral("rgDelimiter"));
    auto* dl = new QVBoxLayout(delim);
    rbTab = new QRadioButton(QStringLiteral("Tab"), delim);
    rbTab->setObjectName(QStringLiteral("rbTab"));
    rbTab->setChecked(true);
    rbComma = new QRadioButton(QStringLiteral("Comma"), delim);
    rbComma->setObjectName(QStringLiteral("rbComma"));
    rbOther = new QRadioButton(QStringLiteral("Other:"), delim);
    rbOther->setObjectName(QStringLiteral("rbOther"));
    eUserDelimiter = new QLineEdit(delim);
    eUserDelimiter->setObjectName(QStringLiteral("eUserDelimiter"));
    eUserDelimiter->setEnabled(false);
    auto* other = new QHBoxLayout;
    other->addWidget(rbOther);
    other->addWidget(eUserDelimiter);
    dl->addWidget(rbTab);
    dl->addWidget(rbComma);
    dl->addLayout(other);
    dl->addStretch();
    // A change of choice toggles two buttons, one off and one on. Only the one going on is
    // handled, so the preview is rebuilt once.
    for (QRadioButton* r : {rbTab, rbComma, rbOther})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (!on)
                return;
            eUserDelimiter->setEnabled(rbOther->isChecked());
            BuildPreview();
        });
    connect(eUserDelimiter, &QLineEdit::textChanged, this, [this] { BuildPreview(); });
    row->addWidget(delim);

    auto* hint = new QLabel(QStringLiteral("You can edit before saving the list"), this);
    hint->setObjectName(QStringLiteral("lHint"));
    top->addWidget(hint);
    mPreview = new QPlainTextEdit(this);
    mPreview->setObjectName(QStringLiteral("mPreview"));
    mPreview->setLineWrapMode(QPlainTextEdit::NoWrap);
    mPreview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mPreview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mPreview->setMinimumSize(480, 220);
    top->addWidget(mPreview, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnSave = new QPushButton(QStringLiteral("Save"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });

    top->setSizeConstraint(QLayout::SetFixedSize); // a fixed dialog border
    TranslateForm(QStringLiteral("formSaveList"), this);
    AskFileName = [this] {
        QFileDialog d(this, QStringLiteral("Save File List"));
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setNameFilter(QStringLiteral("*.txt"));
        d.setDefaultSuffix(QStringLiteral("txt"));
        // Leaves the question about overwriting to the file dialog; btnSaveClick itself does not
        // ask.
        d.setOption(QFileDialog::DontConfirmOverwrite, false);
        if (!StartFolder.isEmpty())
            d.setDirectory(StartFolder);
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
    };
    RunModal = [](TfSaveList& d) { return d.exec(); };
}

TKRSaveListOptions TfSaveList::Options() const
{
    TKRSaveListOptions o;
    o.Extension = cbExtension->isChecked();
    o.Size = cbSize->isChecked();
    o.CommaInSize = cbCommaSize->isChecked();
    o.Date = cbDate->isChecked();
    o.Time = cbTime->isChecked();
    o.Attributes = cbAttributes->isChecked();
    o.Comment = cbComment->isChecked();
    // May return an empty delimiter when "Other" is chosen; SaveListLine deals with that.
    o.Delimiter = rbComma->isChecked() ? QStringLiteral(",") : rbOther->isChecked() ? eUserDelimiter->text() : QStringLiteral("\t");
    return o;
}

void TfSaveList::BuildPreview()
{
    // Before Execute there is no selection, and a change of a box then has nothing to show.
    if (!FSelection)
        return;
    const TKRSaveListOptions o = Options();
    QStringList lines;
    lines.reserve(FSelection->Count());
    for (int k = 0; k < FSelection->Count(); ++k)
        if (const TKRFileItem* it = FSelection->GetItems(k))
            lines << SaveListLine(*it, o);
    // No line break follows the last line, so splitting the text at line feeds in btnSaveClick
    // gives back one line per entry.
    mPreview->setPlainText(lines.join(u'\n'));
}

int TfSaveList::Execute(TKRSelectedFiles* selection)
{
    // Has to be set before BuildPreview, which does nothing without it. The pointer is still held
    // after the return, so a later rebuild reads the same selection.
    FSelection = selection;
    BuildPreview();
    const int r = RunModal(*this);
    // Closing the window or pressing Escape ends exec() with 0, which counts as Cancel here.
    return r == 1 ? 1 : 2;
}

void TfSaveList::btnSaveClick()
{
    const QString text = mPreview->toPlainText();
    if (!text.isEmpty()) {
        const QString path = AskFileName ? AskFileName() : QString();
        if (!path.isEmpty()) {
            // Blank lines the user left in the preview are kept. The text "a", line feed, "b"
            // gives two lines and is written as "a" CR LF "b" CR LF.
            const DWORD err = WriteSaveListFile(path, text.split(u'\n'));
            if (err != ERROR_SUCCESS) {
                ShowSystemError(err, QString(), false);
                // Returning before done() keeps the dialog and the edited text, so the user can
                // try another file.
                return;
            }
        }
    }
    done(1);
}
