// Fuzz target for the handling of the R/W module's replies: one command
// (chosen by the first byte) is sent on a closed link, and the rest of the
// input arrives in the receive ring as its reply, in pieces, while the
// command waits. The link is in memory on a fake clock, so a reply that
// never completes ends the wait without real waiting.
//
// Input: op, an unused byte, empty runs before each piece, two op parameters,
// then the reply bytes (cut into pieces by Input::pieces).

#include "fuzzrig.h"

#include <memory>

namespace {

void checkRing(const ModuleContext &c)
{
    const ReceiveRing &ring = c.link().ring();
    if (ring.readIndex() < 0 || ring.readIndex() >= ReceiveRing::Size || ring.writeIndex() < 0 ||
        ring.writeIndex() >= ReceiveRing::Size)
        std::abort();
    if (c.romVersion()[9] != 0 || c.modelName()[9] != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static fuzzrig::NullView view;
    static FakeClock clock;
    static fuzzrig::ModuleRig *rig = [] {
        fuzzrig::ensureApp();
        return new fuzzrig::ModuleRig(&view, clock);
    }();
    ModuleContext *cont = &rig->module;
    if (size > 20000)
        return 0;

    fuzzrig::Input in(data, size);
    const std::uint8_t op = in.byte();
    in.byte(); // was the clock step; kept so the corpus keeps its meaning
    const int gap = in.byte() % 4;
    const std::uint8_t p1 = in.byte();
    const std::uint8_t p2 = in.byte();
    rig->flags = DisplayFlags{bool(op & 0x80), true, true};

    fuzzrig::feedLink(cont, in.pieces(5), gap);
    switch (op % 9) {
    case 0: cont->readRomVersion(p1 & 1); break;
    case 1: cont->readModelName(p1 & 1); break;
    case 2: cont->rw().setOperationMode(p1 & 1, p1, p2, 8, std::uint16_t(p1 << 8 | p2)); break;
    case 3: cont->rw().setProgMode(); break;
    case 4: cont->rw().waitResponse(p1); break;
    case 5: {
        // Exactly the words asked for: a read past them is caught.
        std::unique_ptr<std::uint8_t[]> words(new std::uint8_t[2 * std::size_t(p2) + 1]);
        cont->rw().eepromRead(p1 & 1 ? 0xFE : 0xFF, p2, words.get());
        break;
    }
    case 6: cont->rw().eepromInit(p1 & 1); break;
    case 7: {
        const std::uint8_t count = p2 % 64;
        std::unique_ptr<std::uint8_t[]> words(new std::uint8_t[2 * std::size_t(count) + 1]());
        cont->rw().eepromWrite(p1 & 3, count, words.get());
        break;
    }
    default: cont->probeRw(); break; // closed link: must not send or wait
    }
    // Whatever was not taken is dropped before the next input.
    cont->link().pause(1000);
    cont->link().ring().clear();
    checkRing(*cont);
    return 0;
}
