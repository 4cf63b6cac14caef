// The host-key dialog: asked from a worker, answered on the main thread, with the key's type and
// fingerprint.
#include "network/formHostKey.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

THostKeyInfo Key()
{
    return {QStringLiteral("127.0.0.1"), 2222, QStringLiteral("ssh-ed25519"), QStringLiteral("SHA256:abcDEF123")};
}

// Clicks a button of the next host-key dialog that opens.
void ClickWhenShown(QPushButton* TfHostKey::*button)
{
    // The dialog does not exist yet, so the timer looks for it every 10 ms from within the event
    // loop. It is stopped before the click so that it cannot hit a later dialog, and deleted later
    // because its own slot is still running.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button] {
        if (auto* dlg = qobject_cast<TfHostKey*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            (dlg->*button)->click();
        }
    });
    timer->start(10);
}

} // namespace

TEST(HostKeyDialog, WorkerAsksAndTheMainThreadAnswers)
{
    struct Case {
        QPushButton* TfHostKey::*button;
        THostKeyAnswer answer;
    } cases[] = {{&TfHostKey::SaveButton, hkaAcceptAndSave}, {&TfHostKey::OnceButton, hkaAcceptOnce},
                 {&TfHostKey::CancelButton, hkaRefuse}};
    for (const Case& k : cases) {
        TKRHostKeyDialogQuestion question;
        std::atomic<int> answer{-1};
        ClickWhenShown(k.button);
        std::thread worker([&] { answer = question.AskUnknownHostKey(Key()); });
        QElapsedTimer t;
        t.start();
        // The main thread must keep its events going while the worker waits for the answer;
        // joining at once would leave nobody to show or click the dialog. The initial -1 marks
        // that no answer has come.
        while (answer < 0 && t.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        worker.join();
        EXPECT_EQ(answer, k.answer);
    }
}

TEST(HostKeyDialog, ShowsTheFingerprint)
{
    // The dialog is built but not shown; its label is found by object name and its text read
    // directly.
    TfHostKey unknown(Key());
    const QString text = unknown.findChild<QLabel*>("lbText")->text();
    EXPECT_TRUE(text.contains("127.0.0.1:2222"));
    EXPECT_TRUE(text.contains("ssh-ed25519"));
    EXPECT_TRUE(text.contains("SHA256:abcDEF123"));
}
