#include "operations/ToolFiles.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>
#include <zlib.h>

// The folded CRC-32 gives zlib's value for every length around its block sizes, at every
// alignment, and when it goes on from an earlier sum.
TEST(ToolFiles, Crc32IsZlibsCrc32)
{
    std::vector<unsigned char> data((1 << 20) + 64);
    std::mt19937 gen(7);
    for (unsigned char& b : data)
        b = static_cast<unsigned char>(gen());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 600; ++n)
        lengths.push_back(n);
    for (std::size_t n : {1000u, 4095u, 4096u, 4097u, 65536u + 48u, 1u << 20})
        lengths.push_back(n);
    for (std::size_t n : lengths) {
        for (std::size_t offset : {0u, 1u, 7u, 13u}) {
            const unsigned char* p = data.data() + offset;
            for (uLong start : {0UL, 0xDEADBEEFUL}) {
                const uLong expected = ::crc32_z(start, p, n);
                ASSERT_EQ(KRTools::Crc32(std::uint32_t(start), p, n), expected) << n << " at " << offset;
            }
        }
    }
}
