// The options dialog: eight pages over the settings object, the colours of the lists and trees
// (on a private copy of the colour map) and the function-key slots.  The settings object is
// written only by OK and Apply; Apply hands the dialog's map to the main window at once.
// Main thread only.
#pragma once

#include "controls/KRFileColorMap.h"
#include "settings/Setting.h"

#include <QDialog>
#include <QFont>

#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TKorvandelSetting;
struct TKRFontSetting;

// What a font label shows: the family and size the lists really draw with for the setting
// ("DejaVu Sans, 8 pt", then "Bold" or "Italic"), not the setting's raw text.
QString FontShownText(const TKRFontSetting& font);
// Clears the list and appends the non-empty parts of the text between separators.
void SplitNonEmptyParts(const QString& text, QChar separator, QStringList& list);

class TfPreferences : public QDialog {
    Q_OBJECT
public:
    explicit TfPreferences(QWidget* owner = nullptr);
    ~TfPreferences() override;

    // Loads the controls from the setting and a copy of the map, then shows the dialog modally:
    // QDialog::Accepted after OK, Rejected after Cancel or closing. The given map never changes.
    int Execute(TKorvandelSetting* setting, const TKRFileColorMap* colorMap);
    // The part of Execute before the dialog is shown.
    void Prepare(TKorvandelSetting* setting, const TKRFileColorMap* colorMap);
    void LoadControls();
    void SaveControls();
    TKRFileColorMap* ColorMap() { return FColorMap.get(); }

    void btnOkClick();
    void btnApplyClick();
    void btnFontClick(int tag);
    void BrowseStartPathClick(int tag);
    void BrowseSystemPathClick(int tag);
    void BrowseExtProgramClick(int tag);
    void DefaultButtonRule();
    void ListStyleRule(int pane);
    // Color page.
    void FillExtColorList();
    void RefreshExtColorList();
    void lbBasicColorDblClick();
    void lbExtColorDblClick();
    void btnAddColorClick();
    void btnEditColorClick();
    void btnDelColorClick();
    void btnSaveColorMapClick();
    void btnImportColorClick();
    // Function Key page.
    void btnEditFuncClick();
    void btnFuncDeleteClick();

    // The dialogs the pages open; tests put their own answers here.  An empty optional is a
    // cancelled dialog.
    std::function<std::optional<QFont>(const QFont& initial)> PickFont;
    std::function<std::optional<TColor>(TColor initial)> PickColor;
    std::function<QString(const QString& initialFile, bool save)> PickFile;
    std::function<QString(const QString& initialFolder)> PickFolder;
    std::function<int(const QString& caption, const QString& message, QString& text)> AskText;
    std::function<bool(const QString& caption, const QString& text)> AskYesNo;
    // Runs the function-key editor on a name and command; false when it was cancelled.
    std::function<bool(QString& name, QString& command)> EditFunction;

    QTabWidget* pcPages = nullptr;
    QPushButton *btnApply = nullptr, *btnOk = nullptr, *btnCancel = nullptr;
    // File List.
    QLabel* lListFontValue = nullptr;
    QButtonGroup* rgCharCase = nullptr; // item index = the radio button id
    QCheckBox *chkShowIcon = nullptr, *chkDriveList = nullptr, *chkShowColLine = nullptr, *chkShowRowLine = nullptr,
              *chkUseLogicalSort = nullptr;
    QSpinBox *udLineSpace = nullptr, *udThumbSize = nullptr;
    QComboBox* cbViewStyle[2] = {};
    QCheckBox* chkAlwaysShowSize[2] = {};
    QCheckBox* chkScrollStep[2] = {};
    QComboBox* cbSort[2] = {};
    QCheckBox* chkSortDesc[2] = {};
    QCheckBox* chkShowHidden[2] = {};
    QComboBox* cbColumn[2] = {};
    QComboBox *cbDateFormat = nullptr, *cbTimeFormat = nullptr, *cbSizeFormat = nullptr;
    QCheckBox *chkUseDateAge = nullptr, *chkThousandsSeparator = nullptr, *chkAttachExt = nullptr;
    // Folder Tree.
    QCheckBox *chkTreeMainWndSize = nullptr, *chkTreeFileInRoot = nullptr, *chkTreeShowHidden = nullptr,
              *chkTreeShowIcon = nullptr;
    QSpinBox* udTreeItemWidth = nullptr;
    QLabel* lTreeFontValue = nullptr;
    // Color.
    QListWidget *lbBasicColor = nullptr, *lbExtColor = nullptr;
    // Option.
    QCheckBox *chkSelectAllFolder = nullptr, *chkExplorerMenu = nullptr, *chkUseExtArcProgram = nullptr,
              *chkRemoveReadOnly = nullptr, *chkDriveFolders = nullptr, *chkConfirmDrop = nullptr,
              *chkCompleteSound = nullptr, *chkPlayWave = nullptr, *chkUseTab = nullptr, *chkShowDeleteButton = nullptr;
    QComboBox *cbDefDelBtn = nullptr, *cbESC = nullptr;
    // Programs (ARJ, RAR, 7Z, ALZ, viewer, editor) and Path (five user folders, two start folders).
    QLineEdit* eProgram[6] = {};
    QLabel* lProgram[6] = {}; // their captions, which name them in a notice
    QLineEdit* eSystemPath[5] = {};
    QCheckBox* chkStartPath[2] = {};
    QLineEdit* eStartPath[2] = {};
    // Function Key.
    QTreeWidget* lvFunctionKey = nullptr;
    // Etc.
    QSpinBox* udMostUsedFolder = nullptr;
    QLineEdit* eActivateKey = nullptr;
    QCheckBox *chkCheckUpdate = nullptr, *chkUseION = nullptr, *chkRunOnce = nullptr, *chkHanShiftDrive = nullptr,
              *chkHideWhenMinimized = nullptr, *chkAlphaWindow = nullptr, *chkMenuAlpha = nullptr;
    QSlider* tbAlphaValue = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreatePages();
    void SetFuncRow(QTreeWidgetItem* row, bool bound, const QString& name, const QString& command);
    bool MergeQuestion(TColor colour);
    QString ColorFolder() const;
    void ShowNotice(const QString& text);
    // False, after a notice naming the field and the path, when a program field holds a new
    // text that names no program (as ExecuteFile would find it); the old value stays stored.
    bool ProgramsAreThere();

    TKorvandelSetting* FSetting = nullptr;
    std::unique_ptr<TKRFileColorMap> FColorMap;
    // The list and tree fonts as the labels stand for them (the settings' values until a font
    // is picked).
    TKRFontSetting FFonts[2];
};
