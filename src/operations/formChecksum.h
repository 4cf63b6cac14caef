// The checksum window: the CRC-32, MD5 or SHA-1 of one file with Copy to Clipboard, or of the
// files of a selection with Save Check File; a check file (.md5, .sha1, .sfv) can be verified.
// The sums are computed on a worker; closing the window stops it after its current block and
// never waits for it. Modal, main thread.
#pragma once

#include "operations/Checksum.h"

#include <QDialog>
#include <memory>

class QLineEdit;
class QPushButton;
class QTreeWidget;

class TfChecksum : public QDialog {
    Q_OBJECT
public:
    explicit TfChecksum(QWidget* parent = nullptr);
    ~TfChecksum() override;

    // folder: the files' folder (names in a check file are relative to it); files: full paths.
    void Start(const QString& folder, const QStringList& files, int kind);
    int Execute(const QString& folder, const QStringList& files, int kind);
    // Verifies a check file (kind by its extension) into the list.
    void StartVerify(const QString& checkFile);
    // The check file's content for the computed sums (names relative to the folder); names no
    // line can hold are left out and counted in *skipped.
    QByteArray CheckFileContent(int* skipped = nullptr) const;
    bool SaveCheckFile(const QString& path);
    bool Running() const { return FJob != nullptr; }

    QLineEdit* eChecksum;
    QPushButton* btnCopy;
    QPushButton* btnSave;
    QPushButton* btnVerify;
    QTreeWidget* lvFiles;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void done(int r) override;

private:
    struct TJob;
    void JobDone(const std::shared_ptr<TJob>& job);
    // Whether the sums of the kind can be made; else the window shows why (libcrypto missing).
    bool CanSum(int kind);
    std::shared_ptr<TJob> FJob;
    QString FFolder;
    int FKind = qckCRC32;
    std::vector<TKRChecksumResult> FResults;
};
