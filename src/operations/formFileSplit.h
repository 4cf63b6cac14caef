// The settings of a split before it runs: the folder to save the pieces in and the piece size,
// with the number of pieces it gives. Modal, main thread.
#pragma once

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLineEdit;
class QPushButton;
class TKRLabel;

// The piece size offered for a file of that size ("720 KB" .. "100 MB").
QString ProposeSplitSize(std::uint64_t fileSize);
// Pieces a split into pieces of pieceSize gives; 0 for a piece size of 0.
std::uint64_t SplitPieceCount(std::uint64_t fileSize, std::uint64_t pieceSize);

class TfFileSplit : public QDialog {
    Q_OBJECT
public:
    explicit TfFileSplit(QWidget* parent = nullptr);
    // Fills the labels from FilePath and FileSize (set before).
    void Prepare();
    void UpdateSplitCount();

    QString FilePath;
    std::uint64_t FileSize = 0;

    TKRLabel* lFileName;
    QLineEdit* ePath;
    QPushButton* bBrowse;
    QComboBox* cbSplitSize;
    TKRLabel* lSplitCount;
    QPushButton* btnOk;
};
