// The About window: a frameless, translucent picture with the version line drawn on it and the
// licences of the libraries the program uses; a click or Esc closes it.  Main thread.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

// "ver 0.1 (2026.12.17)": the version and the build date, as the picture shows them.
QString AboutVersionLine();
// The libraries the program is built on, one line each with its licence.
QString AboutLibraryText();

class TfAbout : public QWidget {
    Q_OBJECT
public:
    explicit TfAbout(QWidget* owner);
    // Shows the window and returns when it has closed.
    void Execute();
    const QImage& Picture() const { return FPicture; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QImage FPicture;
    bool FClosed = false;
};
