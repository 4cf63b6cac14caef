// The small files the tools read from wherever the user found them: check files of the three
// sums, a split's info file and the header before a first piece, the rename rule file, and the
// update server's answer.
#include "FuzzSupport.h"

#include "network/UpdateChecker.h"
#include "operations/Checksum.h"
#include "operations/KRFileSplitter.h"
#include "operations/RenameRuleFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    const int lines = int(bytes.count('\n') + bytes.count('\r')) + 1;
    for (int kind : {qckCRC32, qckMD5, qckSHA1}) {
        int malformed = 0;
        for (const TKRCheckEntry& e : ParseCheckFile(kind, bytes, &malformed)) {
            // Every entry names a file and points at a line the input has.
            if (e.Name.isEmpty() || e.Line < 1 || e.Line > lines)
                __builtin_trap();
        }
        if (malformed < 0 || malformed > lines)
            __builtin_trap();
    }

    const QString path = fuzz::WriteInput(QStringLiteral("input"), data, size);
    TKRSplitInfo info;
    ReadSplitInfo(path, info);
    QString name;
    std::uint64_t total = 0;
    ReadSplitHeader(path, &name, &total);
    const int header = SplitHeaderLength(bytes.constData(), int(bytes.size()));
    if (header < 0 || header > bytes.size())
        __builtin_trap();

    TKRRuleFile rules;
    rules.Load(path);
    for (const QString& macro : rules.MacroNames()) {
        QStringList bad;
        rules.ReadMacroSection(macro, &bad);
    }

    ParseUpdateResponse(QString::fromUtf8(bytes), QStringLiteral("20261216"));
    return 0;
}
