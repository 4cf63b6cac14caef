// The name orders of the file lists must be strict weak orderings, or sorting is undefined:
// checked on three names at a time, together with the sort keys that stand for them.
#include "FuzzSupport.h"

#include "platform/NaturalCompare.h"

#include <vector>

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

using Compare = int (*)(QStringView, QStringView) noexcept;
using AppendKey = void (*)(QStringView, std::vector<char16_t>&);

void Check(Compare cmp, AppendKey key, const QString (&s)[3])
{
    std::vector<char16_t> keys[3];
    for (int i = 0; i < 3; ++i) {
        key(s[i], keys[i]);
        if (cmp(s[i], s[i]) != 0)
            __builtin_trap();
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int c = Sign(cmp(s[i], s[j]));
            if (c != -Sign(cmp(s[j], s[i])))
                __builtin_trap();
            if (c != Sign(CompareSortKeys(keys[i].data(), keys[i].size(), keys[j].data(), keys[j].size())))
                __builtin_trap();
            for (int k = 0; k < 3; ++k) {
                const int d = Sign(cmp(s[j], s[k])), e = Sign(cmp(s[i], s[k]));
                // a <= b <= c gives a <= c, strictly when either step is strict.
                if (c <= 0 && d <= 0 && (e > 0 || ((c < 0 || d < 0) && e != -1)))
                    __builtin_trap();
            }
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // NUL units part the three names.
    const QStringList parts = fuzz::Utf16(data, size).split(QChar(u'\0'));
    const QString names[3] = {parts.value(0), parts.value(1), parts.value(2)};
    Check(&NaturalCompare, &AppendNaturalSortKey, names);
    Check(&CaseInsensitiveCompare, &AppendCaseInsensitiveSortKey, names);
    return 0;
}
