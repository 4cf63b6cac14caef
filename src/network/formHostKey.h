// The host-key question of the SFTP connection, shown to the user: an unknown key with its type
// and SHA-256 fingerprint (Accept and Save, Accept Once, Cancel). A changed key is no question:
// the connection's refusal says it. Any thread may ask; the dialog runs on the main thread
// while the asking thread waits.
#pragma once

#include "network/SSHChannel.h"

#include <QDialog>

class QPushButton;

class TfHostKey : public QDialog {
    Q_OBJECT
public:
    explicit TfHostKey(const THostKeyInfo& key, QWidget* parent = nullptr);
    THostKeyAnswer Answer() const { return m_answer; }
    QPushButton* SaveButton = nullptr;
    QPushButton* OnceButton = nullptr;
    QPushButton* CancelButton = nullptr;

private:
    THostKeyAnswer m_answer = hkaRefuse;
};

class TKRHostKeyDialogQuestion : public THostKeyQuestion {
public:
    THostKeyAnswer AskUnknownHostKey(const THostKeyInfo& key) override;
};
