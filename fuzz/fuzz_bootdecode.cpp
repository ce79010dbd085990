// Fuzz target for the command menu's response decoders: any bytes, any
// length, through the dispatcher, which picks the decoder by the response
// code in the first byte. The input is copied into a buffer of exactly its
// size so a read past it is caught.
//
// One decoder per input, as in the program: an inquiry waits for its own
// response code and hands only that response to its decoder, and no
// decoder reads the code byte, so a decoder run on another command's
// response would only repeat a run the fuzzer gets by changing that byte.
// Running all eleven on every input made each input cost eleven decodes,
// and the line-per-byte decoders (ratios, frequencies, areas) ran on every
// input's bytes whatever they were.

#include "core/engineering/bootcommandmenu.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 4096)
        return 0;
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    const std::uint8_t *resp = size ? copy.get() : nullptr;
    const int length = int(size);

    BootDecode::decodeResponse(resp, length);
    if (!resp) {
        // No response at all, which the dispatcher turns away: each decoder
        // on its own must give no lines either.
        using Decoder = QStringList (*)(const std::uint8_t *, int);
        static const Decoder all[] = {BootDecode::supportedDevices, BootDecode::clockMode,
                                      BootDecode::multiplicationRatios, BootDecode::operatingFrequencies,
                                      BootDecode::areas, BootDecode::writeSize,
                                      BootDecode::dataAreaAvailability, BootDecode::dataArea,
                                      BootDecode::bootProgramStatus, BootDecode::sumCheck};
        for (Decoder decode : all)
            if (!decode(nullptr, 0).isEmpty())
                std::abort();
    }
    if (size) {
        BootDecode::lockBitStatus(copy[0]);
        BootDecode::stateText(copy[0]);
        BootDecode::errorText(copy[0]);
    }
    if (size >= 2)
        BootDecode::frequencyText(std::uint16_t(copy[0] << 8 | copy[1]));
    return 0;
}
