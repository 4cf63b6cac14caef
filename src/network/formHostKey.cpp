#include "network/formHostKey.h"

#include "shell/LangManager.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QHBoxLayout>

TfHostKey::TfHostKey(const THostKeyInfo& key, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fHostKey"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("lbText"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    const QString server = key.Port == 22 ? key.Host : QStringLiteral("%1:%2").arg(key.Host).arg(key.Port);
    const QString details = LangFormat(LangText(QStringLiteral("HOSTKEY_DETAILS"), QStringLiteral("Key type: %s\nFingerprint: %s")),
                                       key.KeyType, key.Fingerprint);
    setWindowTitle(LangText(QStringLiteral("HOSTKEY_UNKNOWN_TITLE"), QStringLiteral("Unknown host key")));
    text->setText(LangFormat(LangText(QStringLiteral("HOSTKEY_UNKNOWN"),
                                      QStringLiteral("The server %s is not known yet.\n\n%s\n\n"
                                                     "Accept the key only when the fingerprint is the one the server's "
                                                     "administrator gave you.")),
                             server, details));
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    SaveButton = new QPushButton(LangText(QStringLiteral("HOSTKEY_SAVE"), QStringLiteral("Accept and Save")), this);
    OnceButton = new QPushButton(LangText(QStringLiteral("HOSTKEY_ONCE"), QStringLiteral("Accept Once")), this);
    buttons->addWidget(SaveButton);
    buttons->addWidget(OnceButton);
    connect(SaveButton, &QPushButton::clicked, this, [this] { m_answer = hkaAcceptAndSave; accept(); });
    connect(OnceButton, &QPushButton::clicked, this, [this] { m_answer = hkaAcceptOnce; accept(); });
    CancelButton = new QPushButton(LangText(QStringLiteral("HOSTKEY_CANCEL"), QStringLiteral("Cancel")), this);
    CancelButton->setDefault(true);
    buttons->addWidget(CancelButton);
    connect(CancelButton, &QPushButton::clicked, this, [this] { m_answer = hkaRefuse; reject(); });
    layout->addLayout(buttons);
}

namespace {

// Runs f on the main thread; the calling thread waits for it.
template <class F>
void OnMainThread(F&& f)
{
    if (QThread::currentThread() == qApp->thread())
        f();
    else
        QMetaObject::invokeMethod(qApp, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

} // namespace

THostKeyAnswer TKRHostKeyDialogQuestion::AskUnknownHostKey(const THostKeyInfo& key)
{
    THostKeyAnswer answer = hkaRefuse;
    OnMainThread([&] {
        TfHostKey dlg(key, QApplication::activeWindow());
        dlg.exec();
        answer = dlg.Answer();
    });
    return answer;
}
