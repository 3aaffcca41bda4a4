// SPDX-License-Identifier: GPL-3.0-or-later
// Synthesises the knock of the mallet on the wooden fish and writes it as a WAV file
// (16-bit mono, 48 kHz). Usage: zorbel-make-knock <out.wav>
//
// A hollow block of wood rings with a handful of inharmonic modes that die away within a few
// tens of milliseconds, the higher ones faster; the mallet's contact adds a very short burst of
// band-limited noise. The sum gets a one-millisecond rise (a sharp attack without a click) and a
// short fade at the end. Everything is deterministic: the same program writes the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kLength = 0.160; // seconds
constexpr double kPi = 3.14159265358979323846;

struct Mode {
    double frequency; // Hz
    double amplitude;
    double decay; // time constant, seconds
};

// The modes of a small slit block: a low hollow body tone and the plate modes of the wood above
// it, none of them on a harmonic series (that would make a beep).
constexpr Mode kModes[] = {
    {612.0, 1.00, 0.040},  {1187.0, 0.55, 0.022}, {1744.0, 0.42, 0.015},
    {2630.0, 0.22, 0.009}, {3515.0, 0.14, 0.006}, {4780.0, 0.07, 0.004},
};

// A small linear congruential generator: reproducible noise on every platform.
struct Lcg {
    uint32_t state = 0x5eed1234u;
    double next() // -1 .. 1
    {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 23) - 1.0;
    }
};

std::vector<double> synthesise()
{
    const int n = int(kLength * kRate);
    std::vector<double> out(size_t(n), 0.0);
    for (const Mode& m : kModes) {
        for (int i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            out[size_t(i)] += m.amplitude * std::exp(-t / m.decay) * std::sin(2 * kPi * m.frequency * t);
        }
    }
    // Contact noise: white noise through a two-pole resonator near 3 kHz, gone after ~6 ms.
    Lcg rng;
    const double fc = 3000.0, r = 0.96;
    const double a1 = 2 * r * std::cos(2 * kPi * fc / kRate), a2 = -r * r;
    double y1 = 0, y2 = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double x = rng.next() * std::exp(-t / 0.0015);
        const double y = x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        out[size_t(i)] += 0.08 * y;
    }
    // Attack: a raised-cosine rise over 1 ms. Release: the last 20 ms fade to exactly zero.
    const int rise = kRate / 1000, fade = kRate / 50;
    for (int i = 0; i < n; ++i) {
        double g = 1.0;
        if (i < rise)
            g *= 0.5 - 0.5 * std::cos(kPi * i / rise);
        if (i >= n - fade)
            g *= 0.5 + 0.5 * std::cos(kPi * (i - (n - fade)) / fade);
        out[size_t(i)] *= g;
    }
    // Peak at -3 dBFS.
    double peak = 0;
    for (double v : out)
        peak = std::max(peak, std::abs(v));
    const double gain = std::pow(10.0, -3.0 / 20.0) / peak;
    for (double& v : out)
        v *= gain;
    return out;
}

void put16(std::vector<unsigned char>& b, uint16_t v)
{
    b.push_back(uint8_t(v & 0xff));
    b.push_back(uint8_t(v >> 8));
}

void put32(std::vector<unsigned char>& b, uint32_t v)
{
    put16(b, uint16_t(v & 0xffff));
    put16(b, uint16_t(v >> 16));
}

void putTag(std::vector<unsigned char>& b, const char* tag)
{
    b.insert(b.end(), tag, tag + 4);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <out.wav>\n", argv[0]);
        return 2;
    }
    const std::vector<double> samples = synthesise();
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    std::vector<unsigned char> b;
    putTag(b, "RIFF");
    put32(b, 36 + dataBytes);
    putTag(b, "WAVE");
    putTag(b, "fmt ");
    put32(b, 16);
    put16(b, 1); // PCM
    put16(b, 1); // mono
    put32(b, kRate);
    put32(b, kRate * 2);
    put16(b, 2);
    put16(b, 16);
    putTag(b, "data");
    put32(b, dataBytes);
    for (double v : samples)
        put16(b, uint16_t(int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0))));

    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
