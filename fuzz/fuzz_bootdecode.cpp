// Fuzz target for the command menu's response decoders: any bytes, any
// length, decoded by the response code in the first byte. The input is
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
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    if (size)
        std::memcpy(copy.get(), data, size);
    BootDecode::DecodeResponse(copy.get(), int(size));
    if (size)
        BootDecode::LockBitStatus(copy[0]);
    return 0;
}
