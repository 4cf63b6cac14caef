// The toolbar definition of toolbar.xml: entries of internal commands, user commands,
// separators and drop-down containers with their sub-entries, left- or right-aligned.
#pragma once

#include "controls/KRImageButton.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QXmlStreamReader;

enum TKRToolButtonType { tbtInternalCommand = 0, tbtUserCommand = 1, tbtSeparator = 2, tbtContainer = 3 };

class TKRToolButtonInfo {
public:
    QString Command; // internal command name or command line
    QString Icon;    // image path, may hold "$(SKINDIR)"
    QString Name;    // caption and hint
    TKRToolButtonType Type = tbtInternalCommand;

    void AddSubItem(std::unique_ptr<TKRToolButtonInfo> item) { SubItems.push_back(std::move(item)); }
    void ClearSubItems() { SubItems.clear(); }
    TKRToolButtonInfo* GetSubItem(int index) const { return SubItems.at(index).get(); }
    int SubItemCount() const { return int(SubItems.size()); }

    std::vector<std::unique_ptr<TKRToolButtonInfo>> SubItems;
};

class TKRToolButton : public TKRImageButton {
    Q_OBJECT
public:
    explicit TKRToolButton(QWidget* parent = nullptr);
    std::unique_ptr<TKRToolButtonInfo> Info;
    bool RightAligned = false;
    // The skin's button pictures, stretched behind the icon: normal and under the mouse (an
    // empty hover picture keeps the normal one).
    QImage BackImage;
    QImage OverBackImage;

protected:
    void paintEvent(QPaintEvent* e) override;
};

TKRToolButtonType ParseButtonType(const QString& text);

class TKRToolBar {
public:
    // Buttons are created as children of `owner`.
    explicit TKRToolBar(QWidget* owner = nullptr);
    ~TKRToolBar();
    TKRToolBar(const TKRToolBar&) = delete;
    TKRToolBar& operator=(const TKRToolBar&) = delete;

    QWidget* Owner;
    bool Modified = false; // an older command name was renamed while loading
    int LeftMargin = 4;
    int RightMargin = 6;
    int TopMargin = 4;

    // Shows the loader's messages ("NOFILE", a file that is no well-formed XML); by default a
    // message box.
    std::function<void(const QString& text)> OnMessage;

    // Replaces the buttons by those of the file.  A missing or malformed file shows a message
    // and keeps the buttons; answers whether the file was read.
    bool LoadFromFile(const QString& path);
    // Writes the buttons as a toolbar definition (atomically).
    bool SaveToFile(const QString& path) const;

    void AddButton(TKRToolButton* button);
    void ClearButtons();
    TKRToolButton* GetButton(int index) const { return Buttons.at(index); }
    int ButtonCount() const { return int(Buttons.size()); }

    std::vector<TKRToolButton*> Buttons;
};
