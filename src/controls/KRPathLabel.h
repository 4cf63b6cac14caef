// The breadcrumb bar above a panel's file list: the path split into levels drawn left to right
// with chevrons between them.  A click on a level goes to that folder; the divider after a level
// opens a menu of its sub-folders (before the first level, of the drives).
#pragma once

#include "controls/KRControlTypes.h"
#include "controls/KRImageButton.h"
#include "shell/KRLabel.h"

#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

// The kind of a path is given by the caller: the text alone cannot tell a local Linux path
// from a remote one, as both begin with "/".
enum TKRPathKind {
    qpkLocal = 0,   // "/" then the folders; the first level is "/"
    qpkShare = 1,   // "\\server\share\dir"
    qpkRemote = 2,  // "/" + site + remote path; the first level is the site
    qpkArchive = 3, // a path inside an archive, written and split as a local one
};

struct TKRPathMenuEntry {
    QString Caption;
    QIcon Icon;
    // What choosing the entry passes to OnPathClick; empty: the caption (after the level's path
    // for a divider past the first).  A caption may then escape "&" without changing the path.
    QString Path;
};

using TKRPathClickEvent = std::function<void(QWidget* Sender, const QString& Path)>;
using TKRPathGetDropDownEvent =
    std::function<void(QWidget* Sender, int AIndex, const QString& APath, std::vector<TKRPathMenuEntry>& AList)>;

class QStyle;

class TKRPathLabel : public QWidget {
    Q_OBJECT
public:
    explicit TKRPathLabel(QWidget* parent = nullptr);
    ~TKRPathLabel() override;

    void SetPath(const QString& path, TKRPathKind kind = qpkLocal);
    QString GetPath() const { return PathOfLevel(int(FLevels.size()) - 1); }
    QString PathOfLevel(int level) const;
    int GetFullLevel() const { return int(FLevels.size()) - 1; }
    const QStringList& Levels() const { return FLevels; }
    int DisplayWidth(int level) const;
    TKRPathKind PathKind() const { return FPathKind; }
    QChar Delimiter() const { return FDelimiter; }
    // Stores the level separator (SetPath sets it again from the path's kind).
    void SetDelimiter(QChar d) { FDelimiter = d; }

    int GetFolderIndexAt(int x, int y) const;
    int GetDividerIndexAt(int x, int y) const;
    // Left edge of divider d.
    int DividerLeft(int d) const;

    TColor DividerColor() const { return FDividerColor; }
    void SetDividerColor(TColor c);
    TColor HighlightColor() const { return FHighlightColor; }
    void SetHighlightColor(TColor c);
    TColor LastFolderColor() const { return FLastFolderColor; }
    void SetLastFolderColor(TColor c);
    TColor FocusBackColor() const { return FFocusBackColor; }
    void SetFocusBackColor(TColor c);
    TColor Color() const { return FColor; }
    void SetColor(TColor c);
    TColor FontColor() const { return FFontColor; }
    void SetFontColor(TColor c);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout l);
    bool AntiAlias() const { return FAntiAlias; }
    void SetAntiAlias(bool v);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool v);
    bool ShowHeaderText() const { return FShowHeaderText; }
    void SetShowHeaderText(bool v);
    bool ShowHeaderImage() const { return FShowHeaderImage; }
    void SetShowHeaderImage(bool v);
    QString HeaderText() const { return FHeaderText; }
    void SetHeaderText(const QString& s);
    const QImage& HeaderImage() const { return FHeaderImage; }
    void SetHeaderImage(const QImage& img);

    int HotFolderIndex() const { return FHotFolderIndex; }
    int HotDividerIndex() const { return FHotDividerIndex; }
    int PressedFolderIndex() const { return FPressedFolderIndex; }
    int DropDividerIndex() const { return FDropDividerIndex; }
    QMenu* LevelMenu() const { return FLevelMenu.get(); }

    TKRPathClickEvent OnPathClick;
    TKRPathGetDropDownEvent OnGetDropDownList;
    std::function<void(QWidget* Sender, Qt::MouseButton Button, int X, int Y)> OnMouseDown;
    std::function<void(QWidget* Sender, Qt::MouseButton Button, int X, int Y)> OnMouseUp;

    void Redraw(bool full);
    void UpdateDisplayInfo();
    // Opens the menu of divider d (modal).
    void DropDownMenu(int divider);
    // Fills LevelMenu with the entries of divider d as DropDownMenu shows them (the handler
    // asked for them), without opening it.
    void FillFolderListMenu(int divider);
    // Removes every entry of LevelMenu.
    void ClearFolderListMenu();
    // The menu's entries are drawn by the label: an entry is its caption's width + 28 wide
    // (height as the style makes it); drawn white with near-black text, or grey with white text
    // while selected, the icon 4 pixels in, the caption from 24 pixels on.
    void MenuMeasureItem(const QString& caption, QSize& size) const;
    void MenuDrawItem(QPainter& p, const QRect& r, const QString& caption, const QIcon& icon, bool selected) const;

protected:
    virtual void AdjustBounds();
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;

private:
    int HeaderWidth() const;
    int LevelStart(int i) const;
    int TextWidth(const QString& s) const;
    void MenuClick(QAction* action);
    void DrawDivider(QPainter& p, int x, bool highlighted, int y);

    QChar FDelimiter = u'/';
    QStringList FLevels;
    std::vector<int> FDisplayWidth;
    TColor FDividerColor = clBlack;
    TColor FHighlightColor = clRed;
    TColor FLastFolderColor = clBlack;
    TColor FFocusBackColor = clWhite;
    TColor FColor = clWindow;
    TColor FFontColor = clWindowText;
    bool FTransparent = false;
    TTextLayout FLayout = tlTop;
    std::unique_ptr<QStyle> FMenuStyle; // draws LevelMenu's entries through the label; outlives the menu
    std::unique_ptr<QMenu> FLevelMenu;
    bool FAntiAlias = true;
    int FDropDividerIndex = -1;
    int FHotFolderIndex = -1;
    int FHotDividerIndex = -1;
    int FPressedFolderIndex = -1;
    bool FShowHeaderText = false;
    bool FShowHeaderImage = false;
    QString FHeaderText;
    QImage FHeaderImage;
    TKRPathKind FPathKind = qpkLocal;
    bool FAutoSize = true;
};
