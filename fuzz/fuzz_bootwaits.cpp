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
    static fuzzrig::ModuleRig *rig = [] {
        fuzzrig::ensureApp();
        return new fuzzrig::ModuleRig(&view, clock);
    }();
    ModuleContext *cont = &rig->module;
    BootProtocol &boot = cont->boot();
    if (size > 20000)
        return 0;

    fuzzrig::Input in(data, size);
    const std::uint8_t op = in.byte();
    const std::uint8_t code = in.byte();
    in.byte(); // was the clock step; kept so the corpus keeps its meaning
    const int gap = in.byte() % 4;
    const std::uint8_t start = in.byte();
    rig->flags.debug = op & 0x80;

    // The waits read the reply from wherever the ring's read index stands;
    // the commands empty the ring first and so always start at cell 0.
    // Every input starts from an empty ring of zero cells, copied from one
    // parked near the end and moved on at most 127 cells: walking the ring
    // to its end byte by byte cost more than the wait itself, and a copy
    // leaves nothing of the last input in the cells.
    const int cell = start & 0x80 ? ReceiveRing::Size - (start & 0x7F) - 1 : 0;
    static const ReceiveRing atStart;
    static const ReceiveRing nearEnd = [] {
        static std::uint8_t zeros[ReceiveRing::Size - 128] = {};
        ReceiveRing r;
        r.store(zeros, ReceiveRing::Size - 128);
        while (r.count() > 0)
            r.take();
        return r;
    }();
    ReceiveRing &ring = cont->link().ring();
    ring = cell == 0 ? atStart : nearEnd;
    static const std::uint8_t filler[256] = {};
    if (cell > 0) {
        ring.store(filler, cell - nearEnd.readIndex());
        while (ring.count() > 0)
            ring.take();
    }
    if (ring.readIndex() != cell || ring.count() != 0)
        std::abort();

    // Caller buffers of exactly the documented size.
    std::unique_ptr<std::uint8_t[]> framed(new std::uint8_t[BootProtocol::FramedBufferSize]);
    int length = -1;
    std::uint8_t value = 0;

    fuzzrig::feedLink(cont, in.pieces(6), gap);
    switch (op % 16) {
    case 0: boot.waitAck(code, ModuleTiming::production().bootCommandTimeout); break;
    case 1: boot.waitResponse(code, ModuleTiming::production().bootCommandTimeout, framed.get(), length); break;
    case 2: boot.waitLongResponse(code, ModuleTiming::production().bootMemoryReadTimeout, length); break;
    case 3: boot.waitStatusByte(ModuleTiming::production().bootCommandTimeout, value); break;
    case 4: boot.command(code, 0x06); break;
    case 5: boot.inquire(0x20 + (code & 0x0F), code, framed.get(), length); break;
    case 6: boot.readMemory(0x01, 0xFFFC0000u, 256, length, code & 1); break;
    case 7: boot.readLockBitStatus(0xFFFC0000u, value); break;
    case 8: boot.enterProgEraseState(value); break;
    case 9: boot.selectDevice(deviceCodeFor(rig->settings.cpuType)); break;
    case 10: boot.sendIdCode(boot.longResponse()); break;
    case 11: boot.inquire(Inquiry::ClockModes, framed.get(), length); break;
    case 12: boot.inquire(Inquiry::UserAreaSum, framed.get(), length); break;
    case 13: boot.program256(0xFFFC0000u, filler); break;
    case 14: boot.eraseBlock(code); break;
    default: boot.restart(); break;
    }
    // Whatever was not taken is dropped before the next input.
    cont->link().pause(1000);
    cont->link().ring().clear();

    if (length > BootProtocol::ResponseBufferSize || ring.readIndex() < 0 ||
        ring.readIndex() >= ReceiveRing::Size || ring.writeIndex() < 0 ||
        ring.writeIndex() >= ReceiveRing::Size)
        std::abort();
    return 0;
}
