/*
 * Draws the About card once into an image and shows it as a modal window. The constructor paints
 * the background, icon, title and texts into FPicture and sizes the window to it, so painting is a
 * plain copy. Execute then runs its own event loop until a click or Esc leads to closeEvent, which
 * sets the flag that loop watches.
 */
#include "main/formAbout.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <archive.h>
#include <libssh/libssh_version.h>
#include <openssl/opensslv.h>
#include <zlib.h>

#ifndef KORV_VERSION
// Must be a quoted literal, since QStringLiteral takes nothing else. With both fallbacks the line
// reads "ver 0.0 (0000.00.00)".
#define KORV_VERSION "0.0"
#endif
#ifndef KORV_BUILD_DATE
#define KORV_BUILD_DATE "0000.00.00"
#endif

QString AboutVersionLine()
{
    return QStringLiteral("ver %1 (%2)").arg(QStringLiteral(KORV_VERSION), QStringLiteral(KORV_BUILD_DATE));
}

// The three libssh numbers are joined first, so 0, 10 and 6 would fill %3 as "0.10.6"; one arg
// call then fills all five places.
QString AboutLibraryText()
{
    // The versions the program was built against; the libraries are the system's own.
    return QStringLiteral(
               "Qt %1 - GNU LGPL 3\n"
               "libarchive %2 - BSD 2-clause\n"
               "libssh %3 - GNU LGPL 2.1\n"
               "OpenSSL libcrypto %4 - Apache 2.0\n"
               "zlib %5 - zlib licence\n"
               "GLib/GIO - GNU LGPL 2.1 or later\n"
               "QtKeychain - BSD 3-clause\n"
               "Fontconfig - MIT")
        .arg(QStringLiteral(QT_VERSION_STR), QStringLiteral(ARCHIVE_VERSION_ONLY_STRING),
             QStringLiteral("%1.%2.%3").arg(LIBSSH_VERSION_MAJOR).arg(LIBSSH_VERSION_MINOR).arg(LIBSSH_VERSION_MICRO), QStringLiteral(OPENSSL_VERSION_STR), QStringLiteral(ZLIB_VERSION));
}

TfAbout::TfAbout(QWidget* owner) : QWidget(owner, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("fAbout"));
    setWindowTitle(QStringLiteral("About"));
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowModality(Qt::ApplicationModal);
    // The picture: a rounded card with the program's icon and name; the version line at its
    // designed place.
    FPicture = QImage(464, 280, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the card leaves the corners uncovered.
    FPicture.fill(Qt::transparent);
    QPainter p(&FPicture);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset (0.5 to 463.5 of 464) keeps the antialiased edge inside the image.
    card.addRoundedRect(QRectF(0.5, 0.5, 463, 279), 14, 14);
    QLinearGradient g(0, 0, 0, 280);
    g.setColorAt(0, QColor(0x3a, 0x3f, 0x4a, 245));
    g.setColorAt(1, QColor(0x1c, 0x1f, 0x26, 245));
    p.fillPath(card, g);
    p.drawPixmap(20, 20, QIcon(QStringLiteral(":/korv/app/korvandel.svg")).pixmap(40, 40));
    QFont title = font();
    title.setPointSize(18);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0xF0, 0xF0, 0xF0));
    p.drawText(QRect(65, 22, 380, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Korvandel"));
    QFont small = font();
    small.setPointSize(7);
    p.setFont(small);
    p.setPen(QColor(0xDC, 0xDC, 0xDC));
    // Given a point, drawText takes y as the baseline, not the top as with the rectangles.
    p.drawText(QPoint(65, 88), AboutVersionLine());
    p.setPen(QColor(0xB4, 0xB4, 0xB4));
    p.drawText(QRect(65, 104, 380, 160), Qt::AlignLeft | Qt::AlignTop, AboutLibraryText());
    p.end();
    resize(FPicture.size());
    if (owner)
        move(owner->geometry().center() - rect().center());
}

void TfAbout::Execute()
{
    show();
    activateWindow();
    setFocus();
    QEventLoop loop;
    // Sleeps until events arrive, then tests again; isVisible also ends the wait if the window is
    // hidden without a close event.
    while (!FClosed && isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

void TfAbout::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Source mode writes the picture's alpha as it is instead of blending it with what is there.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, FPicture);
}

void TfAbout::mousePressEvent(QMouseEvent*)
{
    close();
}

void TfAbout::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape)
        close();
    else
        e->accept(); // other keys do nothing
}

void TfAbout::closeEvent(QCloseEvent* e)
{
    FClosed = true;
    QWidget::closeEvent(e);
}
