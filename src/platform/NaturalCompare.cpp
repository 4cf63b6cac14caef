#include "platform/NaturalCompare.h"

#include <cstdint>
#include <cstring>

#include <QChar>

namespace {

inline char16_t Fold(char16_t c) noexcept
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
    // Surrogate halves fold to themselves; every other BMP unit by the Unicode simple folding.
    const char32_t f = QChar::toCaseFolded(char32_t(c));
    return f <= 0xFFFF ? char16_t(f) : c;
}

inline bool IsDigit(char16_t c) noexcept { return c >= '0' && c <= '9'; }

// In the key, a digit run is written as '0', the number of its significant digits, then those
// digits; no other unit of a key can be '0', so runs only ever meet runs after the marker.
constexpr char16_t kDigitRunMarker = u'0';

inline int Sign(int v) noexcept { return (v > 0) - (v < 0); }

} // namespace

int NaturalCompare(QStringView a, QStringView b) noexcept
{
    const char16_t* p = reinterpret_cast<const char16_t*>(a.utf16());
    const char16_t* q = reinterpret_cast<const char16_t*>(b.utf16());
    const char16_t* const pe = p + a.size();
    const char16_t* const qe = q + b.size();
    while (p < pe && q < qe) {
        const bool dp = IsDigit(*p), dq = IsDigit(*q);
        if (dp && dq) {
            while (p < pe && *p == '0') ++p;
            while (q < qe && *q == '0') ++q;
            const char16_t* ps = p;
            const char16_t* qs = q;
            while (p < pe && IsDigit(*p)) ++p;
            while (q < qe && IsDigit(*q)) ++q;
            const std::ptrdiff_t lp = p - ps, lq = q - qs;
            if (lp != lq)
                return lp < lq ? -1 : 1;
            for (; ps < p; ++ps, ++qs)
                if (*ps != *qs)
                    return *ps < *qs ? -1 : 1;
            continue;
        }
        const char16_t cp = dp ? kDigitRunMarker : Fold(*p);
        const char16_t cq = dq ? kDigitRunMarker : Fold(*q);
        if (cp != cq)
            return cp < cq ? -1 : 1;
        ++p;
        ++q;
    }
    return (p < pe) - (q < qe);
}

int CaseInsensitiveCompare(QStringView a, QStringView b) noexcept
{
    const char16_t* p = reinterpret_cast<const char16_t*>(a.utf16());
    const char16_t* q = reinterpret_cast<const char16_t*>(b.utf16());
    const qsizetype n = a.size() < b.size() ? a.size() : b.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == q[i])
            continue;
        const char16_t cp = Fold(p[i]), cq = Fold(q[i]);
        if (cp != cq)
            return cp < cq ? -1 : 1;
    }
    return Sign(int(a.size() > b.size()) - int(a.size() < b.size()));
}

void AppendNaturalSortKey(QStringView s, std::vector<char16_t>& out)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(s.utf16());
    const char16_t* const pe = p + s.size();
    while (p < pe) {
        if (!IsDigit(*p)) {
            out.push_back(Fold(*p++));
            continue;
        }
        while (p < pe && *p == '0') ++p;
        const char16_t* ps = p;
        while (p < pe && IsDigit(*p)) ++p;
        out.push_back(kDigitRunMarker);
        // Names are far shorter than 65535 units; a longer run (only from a foreign listing)
        // is clamped, which keeps the key order total.
        const std::ptrdiff_t len = p - ps;
        out.push_back(char16_t(len < 0xFFFF ? len : 0xFFFF));
        out.insert(out.end(), ps, p);
    }
}

void AppendCaseInsensitiveSortKey(QStringView s, std::vector<char16_t>& out)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(s.utf16());
    for (const char16_t* const pe = p + s.size(); p < pe; ++p)
        out.push_back(Fold(*p));
}

int CompareSortKeys(const char16_t* a, std::size_t na, const char16_t* b, std::size_t nb) noexcept
{
    const std::size_t n = na < nb ? na : nb;
    std::size_t i = 0;
    // Names of one folder share long prefixes ("IMG_2024..."): skip equal runs four units at a
    // time before looking for the first unit that differs.
    for (; i + 4 <= n; i += 4) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y)
            break;
    }
    for (; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return (na > nb) - (na < nb);
}
