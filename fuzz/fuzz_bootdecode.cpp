// Fuzz target for the command menu's response decoders: any bytes, any
// length, through the dispatcher and through every decoder. The input is
// copied into a buffer of exactly its size so a read past it is caught.

#include "engineering/bootcommandmenu.h"

#include <cstddef>
#include <cstdint>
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

    BootDecode::DecodeResponse(resp, length);
    BootDecode::SupportedDevices(resp, length);
    BootDecode::ClockMode(resp, length);
    BootDecode::MultiplicationRatios(resp, length);
    BootDecode::OperatingFrequencies(resp, length);
    BootDecode::Areas(resp, length);
    BootDecode::WriteSize(resp, length);
    BootDecode::DataAreaAvailability(resp, length);
    BootDecode::DataArea(resp, length);
    BootDecode::BootProgramStatus(resp, length);
    BootDecode::SumCheck(resp, length);
    if (size) {
        BootDecode::LockBitStatus(copy[0]);
        BootDecode::StateText(copy[0]);
        BootDecode::ErrorText(copy[0]);
    }
    if (size >= 2)
        BootDecode::FrequencyText(std::uint16_t(copy[0] << 8 | copy[1]));
    return 0;
}
