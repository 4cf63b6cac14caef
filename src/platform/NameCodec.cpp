/*
 * Moves file names between bytes and QString, and prepares them for display and for file URLs.
 * DecodeName and EncodeName share one scheme: a pending run of valid text starts at runStart and
 * is converted in one go, and a unit that cannot be part of a run ends it and is handled alone.
 * EncodedFileUrl builds on EncodeName, so the percent escapes come from the same bytes that a
 * system call gets. Nothing is kept between calls.
 */
#include "platform/NameCodec.h"

namespace platform {

namespace {

// Length of the valid UTF-8 sequence starting at p (limit bytes available), 0 when invalid.
// Overlong forms, surrogates (U+D800..U+DFFF) and code points above U+10FFFF are invalid.
int ValidSequenceLength(const unsigned char* p, qsizetype limit)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80)
        return 1;
    // The limit test comes before the read, so a sequence cut off by the end of the name is
    // invalid and nothing past the end is touched.
    auto cont = [&](int i) { return i < limit && (p[i] & 0xC0) == 0x80; };
    // The lead bytes 0xC0 and 0xC1 are left out because they could only begin overlong forms of
    // ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        if (b0 == 0xE0 && p[1] < 0xA0)
            return 0; // overlong
        if (b0 == 0xED && p[1] >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if (b0 == 0xF0 && p[1] < 0x90)
            return 0; // overlong
        if (b0 == 0xF4 && p[1] >= 0x90)
            return 0; // above U+10FFFF
        return 4;
    }
    return 0;
}

bool AllAscii(const unsigned char* p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (p[i] >= 0x80)
            return false;
    return true;
}

} // namespace

QString DecodeName(const char* bytes, qsizetype length)
{
    if (length <= 0)
        return QString();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    // Below 0x80 Latin-1 and UTF-8 agree, so plain ASCII names skip the sequence scan.
    if (AllAscii(p, length))
        return QString::fromLatin1(bytes, length);

    QString out;
    out.reserve(length);
    qsizetype runStart = 0; // start of the pending run of valid bytes
    qsizetype i = 0;
    while (i < length) {
        const int n = ValidSequenceLength(p + i, length - i);
        if (n > 0) {
            i += n;
            continue;
        }
        if (i > runStart)
            out += QString::fromUtf8(bytes + runStart, i - runStart);
        // Only one byte is consumed here, and the next one is tried as a new lead byte. The bytes
        // E2 82 41 become U+DCE2, U+DC82 and "A". ASCII bytes are valid by themselves, so an
        // escaped unit is at least 0xDC80.
        out += QChar(char16_t(0xDC00 + p[i]));
        ++i;
        runStart = i;
    }
    // Each escape moves runStart to 1 or more, so 0 here means that no byte was invalid and out is
    // still empty.
    if (runStart == 0)
        return QString::fromUtf8(bytes, length);
    if (i > runStart)
        out += QString::fromUtf8(bytes + runStart, i - runStart);
    return out;
}

QString DecodeName(const QByteArray& bytes) { return DecodeName(bytes.constData(), bytes.size()); }

QByteArray EncodeName(const QString& name)
{
    const QChar* s = name.constData();
    const qsizetype n = name.size();
    bool plain = true;
    for (qsizetype i = 0; i < n; ++i)
        if (s[i].isSurrogate()) {
            plain = false;
            break;
        }
    if (plain)
        return name.toUtf8();

    QByteArray out;
    // Three bytes per unit is the upper bound: a lone unit needs at most three, and a surrogate
    // pair needs four for its two units.
    out.reserve(n * 3);
    qsizetype runStart = 0;
    // Writes the pending run up to end but leaves runStart alone; the caller must move it past the
    // unit it handles next.
    auto flush = [&](qsizetype end) {
        if (end > runStart)
            out += QStringView(s + runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (!c.isSurrogate())
            continue;
        // Pairs must be recognised before the escape test, because the low half of a real
        // character can lie in the escape range: U+1F480 is D83D DC80, and its second unit is no
        // byte 0x80.
        if (c.isHighSurrogate() && i + 1 < n && s[i + 1].isLowSurrogate()) {
            ++i; // a proper pair stays in the run
            continue;
        }
        flush(i);
        if (IsEscapedByte(c))
            out += char(EscapedByteValue(c));
        else
            out += "\xEF\xBF\xBD";
        runStart = i + 1;
    }
    flush(n);
    return out;
}

bool HasEscapedBytes(const QString& name)
{
    for (QChar c : name)
        if (IsEscapedByte(c))
            return true;
    return false;
}

bool NeedsVisibleName(QStringView name)
{
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || IsEscapedByte(c))
            return true;
    }
    return false;
}

QString VisibleName(const QString& name)
{
    if (!NeedsVisibleName(name))
        return name;
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(name.size() + 8);
    for (QChar c : name) {
        const char16_t u = c.unicode();
        unsigned v;
        if (IsEscapedByte(c))
            v = EscapedByteValue(c);
        else if (u == '\n') {
            out += QLatin1String("\\n");
            continue;
        } else if (u == '\t') {
            out += QLatin1String("\\t");
            continue;
        } else if (u == '\r') {
            out += QLatin1String("\\r");
            continue;
        } else if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            v = u;
        else {
            out += c;
            continue;
        }
        // Two hex digits are enough, since v is either a control character below 0xA0 or a single
        // byte. The control character 0x1B is shown as "\x1B".
        out += QLatin1String("\\x");
        out += QLatin1Char(hex[(v >> 4) & 0xF]);
        out += QLatin1Char(hex[v & 0xF]);
    }
    return out;
}

QByteArray EncodedFileUrl(const QString& path)
{
    // Escapes what QUrl escapes in a path, so a valid name gives the URL it always gave (the
    // thumbnail caches of other programs are keyed by it).
    return QByteArrayLiteral("file://") + EncodeName(path).toPercentEncoding("/!$&'()*+,;=:@[]");
}

// Starting from the encoded form keeps an escape such as %FF, which has no UTF-8 character behind
// it, out of a conversion through text.
QUrl FileUrl(const QString& path) { return QUrl::fromEncoded(EncodedFileUrl(path), QUrl::StrictMode); }

} // namespace platform
