// Writes the sound played when a file operation completes: two short rising sine tones with a
// soft attack and an exponential decay, 16-bit mono PCM at 22050 Hz.  Made here, from numbers,
// so that the file is reproducible: run it again after changing a tone and commit the output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 22050;

void put16(std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
}

void put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One tone: frequency in Hz, start and length in seconds, added into the samples.
void tone(std::vector<double>& s, double freq, double start, double length)
{
    const int first = int(start * kRate);
    const int n = int(length * kRate);
    for (int i = 0; i < n && first + i < int(s.size()); ++i) {
        const double t = double(i) / kRate;
        const double attack = std::min(1.0, t / 0.005);
        const double decay = std::exp(-t * 9.0);
        const double wave = std::sin(2 * M_PI * freq * t) + 0.25 * std::sin(2 * M_PI * 2 * freq * t);
        s[size_t(first + i)] += 0.35 * attack * decay * wave;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: soundgen OUTPUT.wav\n");
        return 2;
    }
    std::vector<double> samples(size_t(0.45 * kRate), 0.0);
    tone(samples, 880.0, 0.0, 0.30);   // A5
    tone(samples, 1318.5, 0.09, 0.36); // E6
    std::vector<unsigned char> data;
    for (double v : samples)
        put16(data, std::uint16_t(std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32000))));

    std::vector<unsigned char> out;
    for (char c : {'R', 'I', 'F', 'F'})
        out.push_back(c);
    put32(out, std::uint32_t(36 + data.size()));
    for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '})
        out.push_back(c);
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    for (char c : {'d', 'a', 't', 'a'})
        out.push_back(c);
    put32(out, std::uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());

    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
