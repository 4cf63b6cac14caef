/*
 * Looks up folders by part of their name in an index taken from the tree once, and returns the
 * path of the one picked. SetTree builds the index, each edit of the text runs Search, which
 * narrows the last hits or goes through the whole index, and the hits reach the list through the
 * model. Accept turns the chosen row into a path and ends the modal run that Execute started.
 * Index and model hold plain pointers to the tree's nodes, so they are good only while the tree
 * stays unchanged.
 */
#include "panels/formSearchFolder.h"

#include "controls/KRFolderTreeView.h"
#include "shell/LangManager.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

// The found folders as nodes of the tree; a path is made only for the rows painted, so that a
// search over many folders costs no more than the walk.
class TSearchFolderModel : public QAbstractListModel {
public:
    std::vector<TKRTreeItem*> Found;
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(Found.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && index.row() >= 0 && index.row() < int(Found.size()))
            return Found[size_t(index.row())]->GetFullPath();
        return {};
    }
    void Set(std::vector<TKRTreeItem*> found)
    {
        // The reset also drops the view's current row, so Search has to select one anew.
        beginResetModel();
        Found = std::move(found);
        endResetModel();
    }
};

namespace {

// A row: the folder part in grey, the last part in black; a selected row dark with light text.
class TSearchFolderDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, QColor(0x5A, 0x5A, 0x5A));
            g.setColorAt(1, QColor(0x32, 0x32, 0x32));
            p->fillRect(r, g);
            p->setPen(QColor(0x32, 0x32, 0x32));
            p->drawLine(r.topLeft(), r.topRight());
            p->setPen(QColor(0x78, 0x78, 0x78));
            p->drawLine(r.left(), r.top() + 1, r.right(), r.top() + 1);
        } else {
            p->fillRect(r, option.palette.base());
        }
        const QRect text = r.adjusted(4, 0, -4, 0);
        // Shortened before it is split, so that the grey part is measured as it is drawn.
        // "/srv/data/music" has its last slash at 9, so cut is 10 and the parts are "/srv/data/"
        // and "music"; with no slash cut is 0 and all of it is drawn as the last part.
        const QString path = option.fontMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, text.width());
        const qsizetype cut = path.lastIndexOf(u'/') + 1;
        const QString folder = path.left(cut), last = path.mid(cut);
        p->setPen(selected ? QColor(0xC0, 0xC0, 0xC0) : QColor(0x80, 0x80, 0x80));
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, folder);
        p->setPen(selected ? QColor(Qt::white) : QColor(Qt::black));
        const int x = option.fontMetrics.horizontalAdvance(folder) + (folder.isEmpty() ? 0 : 2);
        p->drawText(text.adjusted(x, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, last);
        if (selected && (option.state & QStyle::State_HasFocus)) {
            p->setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1, Qt::DotLine));
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(100, option.fontMetrics.height() + 6);
    }
};

} // namespace

TfSearchFolder::TfSearchFolder(QWidget* owner) : QDialog(owner), FModel(new TSearchFolderModel)
{
    setObjectName(QStringLiteral("formSearchFolder"));
    setWindowTitle(QStringLiteral("Search Folder"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(545, 226);
    cbSearch = new QComboBox(this);
    cbSearch->setObjectName(QStringLiteral("cbSearch"));
    cbSearch->setEditable(true);
    cbSearch->setInsertPolicy(QComboBox::NoInsert);
    btnSearch = new QPushButton(QStringLiteral("Search"), this);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    // Otherwise Enter in the search box would also press this button and search a second time.
    btnSearch->setAutoDefault(false);
    lbResult = new QListView(this);
    lbResult->setObjectName(QStringLiteral("lbResult"));
    lbResult->setModel(FModel);
    lbResult->setItemDelegate(new TSearchFolderDelegate(lbResult));
    lbResult->setUniformItemSizes(true);
    // Rows are laid out a batch at a time after the first screen, so that a key that finds
    // most of a big tree is answered at once.
    lbResult->setLayoutMode(QListView::Batched);
    lbResult->setBatchSize(200);
    lbResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbResult->setStyleSheet(QStringLiteral("QListView { background: white; }"));
    auto* top = new QHBoxLayout;
    top->addWidget(cbSearch, 1);
    top->addWidget(btnSearch);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lbResult, 1);
    connect(btnSearch, &QPushButton::clicked, this, [this] { SearchAndFocus(); });
    connect(cbSearch->lineEdit(), &QLineEdit::returnPressed, this, [this] { SearchAndFocus(); });
    connect(cbSearch->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) { Search(text); });
    connect(lbResult, &QListView::doubleClicked, this, [this](const QModelIndex& i) { Accept(i.row()); });
    // The children get their keys before the dialog does, so the filter is the place to pass them
    // between box and list.
    cbSearch->installEventFilter(this);
    cbSearch->lineEdit()->installEventFilter(this);
    lbResult->installEventFilter(this);
    if (GlobalLangManager)
        TranslateForm(QStringLiteral("formSearchFolder"), this);
}

// The list is a child widget and is destroyed only after this body, so it lets go of the model
// first; the model has no parent and must be deleted here.
TfSearchFolder::~TfSearchFolder()
{
    lbResult->setModel(nullptr);
    delete FModel;
}

QString TfSearchFolder::SearchText() const { return cbSearch->currentText(); }

QString TfSearchFolder::Execute(TKRFolderTreeView* tree)
{
    SetTree(tree);
    // Only Accept fills it, so a dialog closed in another way returns an empty path, not the last
    // run's choice.
    FResult.clear();
    exec();
    return FResult;
}

void TfSearchFolder::BuildIndex()
{
    // Both vectors share their positions, and FFoundIndex stores such positions: after a rebuild
    // it and FLastText must be cleared, as SetTree does, or narrowing would look up stale ones.
    FIndex.clear();
    FIndexNodes.clear();
    if (!FTree || !FTree->Items->Root)
        return;
    const TKRTreeItems& items = *FTree->Items;
    FIndex.reserve(size_t(items.Count));
    FIndexNodes.reserve(size_t(items.Count));
    // The drive itself is no folder name.
    for (TKRTreeItem* n = items.GetNext(items.Root); n; n = items.GetNext(n)) {
        FIndex.push_back(n->Name.toCaseFolded());
        FIndexNodes.push_back(n);
    }
}

void TfSearchFolder::Search(const QString& text)
{
    if (text.isEmpty() || !FTree || !FTree->Items->Root) {
        FModel->Set({});
        // With FLastText empty the next search goes through the whole index, so the old
        // FFoundIndex is not read.
        FLastText.clear();
        return;
    }
    const QString folded = text.toCaseFolded();
    std::vector<size_t> foundIndex;
    // If "mus" matched entries 4, 9 and 30, "musi" tests just those three, while going back to
    // "mu" scans everything, since "mu" does not contain "musi". Text added in front narrows as
    // well, as contains looks at the whole string.
    if (!FLastText.isEmpty() && folded.contains(FLastText)) {
        // Typing on: only what matched the shorter text can match the longer one.
        for (size_t i : FFoundIndex)
            if (FIndex[i].contains(folded))
                foundIndex.push_back(i);
    } else {
        for (size_t i = 0; i < FIndex.size(); ++i)
            if (FIndex[i].contains(folded))
                foundIndex.push_back(i);
    }
    std::vector<TKRTreeItem*> found;
    found.reserve(foundIndex.size());
    for (size_t i : foundIndex)
        found.push_back(FIndexNodes[i]);
    FFoundIndex = std::move(foundIndex);
    FLastText = folded;
    // Asked before the move below, which leaves found without its content.
    const bool any = !found.empty();
    FModel->Set(std::move(found));
    if (any)
        lbResult->setCurrentIndex(FModel->index(0));
}

void TfSearchFolder::SearchAndFocus()
{
    Search(SearchText());
    // The first row is selected already: Enter, Enter picks it.
    if (FModel->rowCount({}) > 0)
        lbResult->setFocus();
}

QStringList TfSearchFolder::ResultPaths() const
{
    QStringList out;
    for (TKRTreeItem* n : FModel->Found)
        out << n->GetFullPath();
    return out;
}

void TfSearchFolder::Accept(int row)
{
    // Enter in a list with no current row comes in as -1 and does nothing.
    if (row < 0 || row >= int(FModel->Found.size()))
        return;
    FResult = FModel->Found[size_t(row)]->GetFullPath();
    accept();
}

void TfSearchFolder::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        FResult.clear();
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TfSearchFolder::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, e);
    auto* k = static_cast<QKeyEvent*>(e);
    if (watched == lbResult) {
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            Accept(lbResult->currentIndex().row());
            return true;
        }
        // Typing goes on in the search box.
        const QString t = k->text();
        // One ASCII letter or digit moves to the search box; other keys, such as the arrows, stay
        // with the list.
        if (t.size() == 1 && t[0].isLetterOrNumber() && t[0].unicode() < 128) {
            cbSearch->setFocus();
            // The cursor goes to the end with nothing selected, as insert would replace a
            // selection: "mus" and a typed i become "musi".
            cbSearch->lineEdit()->end(false);
            cbSearch->lineEdit()->insert(t);
            Search(SearchText());
            return true;
        }
    } else if (k->key() == Qt::Key_Down && FModel->rowCount({}) > 0) {
        // Down leaves the box only when there are hits; without them it goes on to the combo box
        // as usual.
        lbResult->setFocus();
        if (!lbResult->currentIndex().isValid())
            lbResult->setCurrentIndex(FModel->index(0));
        return true;
    }
    return QDialog::eventFilter(watched, e);
}
