// Writes the two result sounds as small 16-bit mono WAV files:
// Sound_ring5.wav, a short two-note chime (success), and Sound_alarm1.wav,
// a pulsing two-tone alarm (failure).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each sound is computed as a vector of doubles, nominally -1 to 1, at one shared sample rate.
// writeWav then builds the whole file in memory, header first, and writes it in one go. The put
// helpers append integers low byte first, as WAV requires, whatever the byte order of the host.
const int kRate = 22050;
const double kPi = 3.14159265358979323846;

void put32(std::vector<std::uint8_t> &v, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}
void put16(std::vector<std::uint8_t> &v, std::uint16_t x)
{
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

bool writeWav(const std::string &path, const std::vector<double> &samples)
{
    std::vector<std::uint8_t> out;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out the first 8 bytes of the file: 44 header bytes less 8 is 36, so
    // 1000 samples give 2036.
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (double s : samples) {
        // Clamping comes before the cast because converting an out-of-range double to int16_t is
        // undefined. Full scale becomes 32000, inside the 32767 limit.
        const double c = s > 1.0 ? 1.0 : (s < -1.0 ? -1.0 : s);
        put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(c * 32000.0)));
    }
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose stands first so that it runs even after a short write; it also reports data that
    // could not be flushed.
    return std::fclose(f) == 0 && ok;
}

std::vector<double> chime()
{
    std::vector<double> s(static_cast<std::size_t>(kRate * 0.7), 0.0);
    const double notes[2][2] = {{880.0, 0.0}, {1318.5, 0.18}}; // A5 then E6
    for (const auto &n : notes) {
        const std::size_t start = static_cast<std::size_t>(n[1] * kRate);
        for (std::size_t i = start; i < s.size(); ++i) {
            const double t = double(i - start) / kRate;
            // Adding rather than assigning lets the second note, from 0.18 s, sound over the
            // decaying first. Their peaks total at most 0.9, below the clamp.
            s[i] += 0.45 * std::exp(-6.0 * t) * std::sin(2 * kPi * n[0] * t);
        }
    }
    return s;
}

std::vector<double> alarm()
{
    std::vector<double> s(static_cast<std::size_t>(kRate * 0.9), 0.0);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / kRate;
        // Six beats of 0.15 s fill the 0.9 s, each sounding for 0.12 s and then silent. At t =
        // 0.16 the beat is 1, so the tone is 660 Hz.
        const int beat = static_cast<int>(t / 0.15);
        const double f = (beat % 2) ? 660.0 : 990.0;
        const double gate = std::fmod(t, 0.15) < 0.12 ? 1.0 : 0.0;
        // The sign of the sine makes a square wave, with amplitude 0.5 * 0.6 = 0.3.
        s[i] = 0.5 * gate * (std::sin(2 * kPi * f * t) > 0 ? 1.0 : -1.0) * 0.6;
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    // A failed chime stops the run before the alarm is computed. The output directory must already
    // exist, as fopen does not create it.
    if (!writeWav(dir + "/Sound_ring5.wav", chime()) || !writeWav(dir + "/Sound_alarm1.wav", alarm())) {
        std::perror("gensounds");
        return 1;
    }
    return 0;
}
