// Fuzz target for the S-record loader: the input is the file, split into
// lines as the loader reads them.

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
    cont->ParseSRecord(fuzzrig::splitLines(data, size));
    if (cont->ImageSize() != int(cont->UserAreaEnd - cont->UserAreaStart + 1))
        std::abort();
    return 0;
}
