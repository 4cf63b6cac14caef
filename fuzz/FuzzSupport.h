// Shared pieces of the fuzz targets: the application object the readers expect, and a scratch
// file that holds each input for the readers that take a path.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The input as bytes (a deep copy: the fuzzer's buffer is not ours to keep).
inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input as UTF-16 units, two bytes each (an odd last byte is dropped), so that a target can
// reach every unit, unpaired surrogates and NUL included.
QString Utf16(const uint8_t* data, size_t size);

// This process's scratch folder (removed at exit).
QString ScratchDir();

// Writes the input to `name` in the scratch folder, replacing what a previous run left there
// (a reader may have rewritten or created it), and returns its path.
QString WriteInput(const QString& name, const uint8_t* data, size_t size);

} // namespace fuzz
