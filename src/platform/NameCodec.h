// The one conversion between file-system names (bytes) and QString. Every path that reaches or
// leaves a system call goes through it.
//
// Valid UTF-8 decodes as usual. Each byte of an invalid sequence becomes a code unit of its own,
// the lone low surrogate U+DC00 + byte (0xDC80..0xDCFF), which valid UTF-8 can never produce; the
// encoder turns exactly those code units back into their bytes. So DecodeName then EncodeName
// gives back the very bytes, and two names whose bytes differ stay two texts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace platform {

QString DecodeName(const char* bytes, qsizetype length);
QString DecodeName(const QByteArray& bytes);
inline QString DecodeName(const char* zeroTerminated) { return DecodeName(zeroTerminated, qsizetype(qstrlen(zeroTerminated))); }

// A lone surrogate that did not come from DecodeName (none of 0xDC80..0xDCFF) cannot name a byte;
// it is written as U+FFFD's bytes, so such a text never names a file another text names.
QByteArray EncodeName(const QString& name);

// True when the text holds a code unit that stands for an invalid byte.
bool HasEscapedBytes(const QString& name);
inline bool IsEscapedByte(QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; }
inline unsigned char EscapedByteValue(QChar c) { return static_cast<unsigned char>(c.unicode() - 0xDC00); }

// For showing a name: invalid bytes as "\xNN" and control characters (C0, DEL, C1) as "\n", "\t"
// or "\xNN", so a name that is not valid UTF-8, or holds a line break, can be told from its
// look-alike. Everything else stays as it is.
QString VisibleName(const QString& name);
// True when VisibleName changes the name: it holds invalid bytes or control characters.
bool NeedsVisibleName(QStringView name);

// A local path as a file URL whose percent escapes are the path's own bytes (what text/uri-list,
// the thumbnail cache and other programs expect), so a name that is not valid UTF-8 survives.
QByteArray EncodedFileUrl(const QString& path);
QUrl FileUrl(const QString& path);

} // namespace platform
