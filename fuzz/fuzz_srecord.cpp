// Fuzz target for the S-record loader: the input is the file, split into
// lines as the loader reads them.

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
    image->take(image->parseSRecord(fuzzrig::splitLines(data, size)));
    if (image->size() != image->areaSize())
        std::abort();
    return 0;
}
