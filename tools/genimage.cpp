// Writes the deterministic stand-in firmware image: a raw picture of the
// 256 KB user area 0xFFFC0000-0xFFFFFFFF.
//   0x00000-0x17FFF  code-like bytes (a fixed pseudo-random sequence)
//   0x00100          the nine-character ROM version text "VER2.00  "
//   0x18000-0x3BFFF  0xFF (unused flash)
//   0x3C000-0x3FFFF  zero (the module's own boot program area, not part of the image)
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    const std::size_t size = 0x40000, codeEnd = 0x18000, bootStart = 0x3C000;
    std::vector<std::uint8_t> image(size, 0xFF);
    std::uint32_t x = 0x2545F491u; // xorshift32, fixed seed
    for (std::size_t i = 0; i < codeEnd; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Bias towards small opcodes and operands the way object code looks.
        std::uint8_t b = static_cast<std::uint8_t>(x >> 24);
        if ((x & 7u) < 3u)
            b &= 0x3F;
        image[i] = b;
    }
    const char version[] = "VER2.00  ";
    std::memcpy(&image[0x100], version, 9);
    std::memset(&image[bootStart], 0, size - bootStart);
    std::FILE *f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(image.data(), 1, size, f) != size || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
