// Fuzz target for the Intel HEX loader: the input is the file, split into
// lines as the loader reads them, parsed over the image buffer.

#include "fuzzrig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static fuzzrig::NullView view;
    static TFlashWrRXCont *cont = [] {
        fuzzrig::ensureApp();
        return new TFlashWrRXCont(nullptr, &view, EnvironmentSettings());
    }();
    if (size > 1 << 16)
        return 0;
    cont->DispDebugInfo = 1;
    cont->ParseIntelHex(fuzzrig::splitLines(data, size));
    // The buffer must still span exactly the user area.
    if (cont->ImageSize() != int(cont->UserAreaEnd - cont->UserAreaStart + 1))
        std::abort();
    return 0;
}
