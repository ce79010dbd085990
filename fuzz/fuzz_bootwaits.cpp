// Fuzz target for the boot-mode waits and the commands built on them: the
// receive ring holds arbitrary bytes, delivered in pieces while the wait
// runs, starting at any cell (so replies wrap around the ring's end).
//
// Input: op, expected code, an unused byte, empty runs before each piece, ring
// start, then the reply bytes.

#include "fuzzrig.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static fuzzrig::NullView view;
    static FakeClock clock;
    static TFlashWrRXCont *cont = [] {
        fuzzrig::ensureApp();
        return fuzzrig::makeController(&view, clock);
    }();
    if (size > 20000)
        return 0;

    fuzzrig::Input in(data, size);
    const std::uint8_t op = in.byte();
    const std::uint8_t code = in.byte();
    in.byte(); // was the clock step; kept so the corpus keeps its meaning
    const int gap = in.byte() % 4;
    const std::uint8_t start = in.byte();
    cont->DispDebugInfo = op & 0x80 ? 1 : 0;

    // The waits read the reply from wherever the ring's read index stands;
    // the commands empty the ring first and so always start at cell 0.
    const int cell = start & 0x80 ? TFlashWrRXCont::RxRingSize - (start & 0x7F) - 1 : 0;
    ReceiveRing &ring = cont->link().ring();
    ring.clear();
    static const std::uint8_t filler[TFlashWrRXCont::RxRingSize] = {};
    ring.store(filler, cell);
    for (int i = 0; i < cell; ++i)
        ring.take();

    // Caller buffers of exactly the documented size.
    std::unique_ptr<std::uint8_t[]> framed(new std::uint8_t[TFlashWrRXCont::FramedBufferSize]);
    int length = -1;
    std::uint8_t value = 0;

    fuzzrig::feedLink(cont, in.pieces(6), gap);
    switch (op % 16) {
    case 0: cont->WaitAck(code, TFlashWrRXCont::BootCommandTimeout); break;
    case 1: cont->WaitResponse(code, TFlashWrRXCont::BootCommandTimeout, framed.get(), length); break;
    case 2: cont->WaitLongResponse(code, TFlashWrRXCont::MemoryReadTimeout, length); break;
    case 3: cont->WaitStatusByte(TFlashWrRXCont::BootCommandTimeout, value); break;
    case 4: cont->SendCommand(code, 0x06); break;
    case 5: cont->Inquire(0x20 + (code & 0x0F), code, framed.get(), length); break;
    case 6: cont->ReadMemory(0x01, 0xFFFC0000u, 256, length, code & 1); break;
    case 7: cont->ReadLockBitStatus(0xFFFC0000u, value); break;
    case 8: cont->EnterProgEraseState(value); break;
    case 9: cont->SelectDevice(cont->DeviceCode); break;
    case 10: cont->SendIdCode(cont->boot().longResponse()); break;
    case 11: cont->InquireClockModes(framed.get(), length); break;
    case 12: cont->UserAreaSumCheck(framed.get(), length); break;
    case 13: cont->Program256(0xFFFC0000u, filler); break;
    case 14: cont->EraseBlock(code); break;
    default: cont->RestartRwModule(); break;
    }
    // Whatever was not taken is dropped before the next input.
    cont->link().pause(1000);
    cont->link().ring().clear();

    if (length > TFlashWrRXCont::ResponseBufferSize || ring.readIndex() < 0 ||
        ring.readIndex() >= TFlashWrRXCont::RxRingSize || ring.writeIndex() < 0 ||
        ring.writeIndex() >= TFlashWrRXCont::RxRingSize)
        std::abort();
    return 0;
}
