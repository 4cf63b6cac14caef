// Small helpers of the settings tests: file bytes in the encodings the settings files meet.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

// Text with "\n" turned into CR LF, encoded as UTF-16LE with its byte-order mark.
inline QByteArray Utf16File(QString text, bool bom = true)
{
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    QStringEncoder enc(QStringConverter::Utf16LE);
    QByteArray out = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    return out + QByteArray(enc(text));
}

// The decoded lines of a UTF-16LE file with byte-order mark, or {"<no BOM>"} when it has none.
inline QString Utf16Text(const QByteArray& bytes)
{
    if (!bytes.startsWith("\xFF\xFE"))
        return QStringLiteral("<no BOM>");
    QStringDecoder dec(QStringConverter::Utf16LE);
    return dec(bytes.mid(2));
}
