// Fuzz target for the Intel HEX loader: the input is the file, split into
// lines as the loader reads them, parsed over the image buffer.

#include "fuzzrig.h"
#include "image/firmwareimage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static FirmwareImage *image = [] {
        fuzzrig::ensureApp();
        return new FirmwareImage(EnvironmentSettings().fROMSize);
    }();
    if (size > 1 << 16)
        return 0;
    image->take(image->parseIntelHex(fuzzrig::splitLines(data, size)));
    // The buffer must still span exactly the user area.
    if (image->size() != image->areaSize())
        std::abort();
    return 0;
}
