// Fuzz target for the Intel HEX loader: the input is the file's text, parsed
// for the user area and applied to the image when good.

#include "fuzzrig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static FirmwareImage *image = [] {
        fuzzrig::ensureApp();
        return new FirmwareImage(EnvironmentSettings().romSize);
    }();
    if (size > 1 << 16)
        return 0;
    const ImageParse parse =
        image->parseIntelHex(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    fuzzrig::checkParse(parse);
    fuzzrig::checkApply(*image, parse);
    return 0;
}
