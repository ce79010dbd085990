#pragma once
// Shared pieces of the fuzz targets: the application object, a view that
// keeps almost nothing, a module on an in-memory link, a clock that jumps, a feeder that hands reply bytes
// to a running wait, a reader over the fuzzer's input, and the checks every
// loader parse must pass.
//
// Speed matters more than anything here: a wait that runs out of data must
// end without its real time-out. The link's waits run on an in-memory link
// with a fake clock, so a 1,000 ms time-out is 100 passes that take no real
// time; feedLink schedules the reply's pieces `gap` passes apart. The X-Port's
// waits still run on the process tick: JumpClock moves it `step` ms at every
// reading, so they time out after about timeout / step passes.

#include "core/image/firmwareimage.h"
#include "core/link/memorylink.h"
#include "core/module/modulecontext.h"
#include "core/ticktimer.h"
#include "core/events/coreevents.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzzrig {

inline void ensureApp()
{
    static int argc = 1;
    static char name[] = "zp4fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = nullptr;
    if (!app) {
        // Nothing offscreen or on the network is needed; keep Qt quiet.
        qputenv("QT_LOGGING_RULES", "*=false");
        // Qt's own event dispatcher rather than GLib's: fuzz_udp turns the
        // event loop once per datagram, and a GLib turn (its locks, the
        // preparing and checking of every source) costs more than the
        // work it dispatches; our code runs the same on either. (fuzz_udp
        // as it was: 6,700 inputs a second on GLib's, 9,300 on Qt's.)
        qputenv("QT_NO_GLIB", "1");
        app = new QCoreApplication(argc, argv);
    }
}

// Counts and drops; holds no lines so long runs use no memory. Requests
// nobody answers are declined at once.
class NullView : public CoreEvents {
public:
    int lines = 0;
    NullView()
    {
        connect(this, &CoreEvents::logLine, this, [this](const LogLine &) { ++lines; });
    }
    std::function<void(const QString &, bool)> sink()
    {
        return [this](const QString &, bool) { ++lines; };
    }
};

// The process-wide tick source: `step` ms per reading.
struct JumpClock {
    std::uint32_t now = 0x7FFFFF00u;
    std::uint32_t step = 250;
    void install()
    {
        setTickSource([this] {
            now += step;
            return now;
        });
    }
};

// A module whose link is in memory, on a fake clock, with settings and
// display flags of its own.
struct ModuleRig {
    EnvironmentSettings settings;
    DisplayFlags flags;
    ModuleContext module;
    ModuleRig(CoreEvents *view, FakeClock &clock)
        : module(nullptr, view, settings, flags, std::make_unique<MemoryLink>(clock))
    {
    }
};

// Hands reply pieces to the in-memory link: one after another, `gapRuns`
// polling passes apart, delivered while a wait runs.
inline void feedLink(ModuleContext *cont, const std::vector<std::vector<std::uint8_t>> &pieces, int gapRuns)
{
    auto &link = static_cast<MemoryLink &>(cont->link());
    int at = 0;
    for (const std::vector<std::uint8_t> &piece : pieces) {
        at += gapRuns * Link::PollMs;
        link.deliverLater(QByteArray(reinterpret_cast<const char *>(piece.data()), qsizetype(piece.size())), at);
    }
}

// Sequential reader over the fuzzer's bytes; past the end it reads zeros.
class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::size_t left() const { return size_ - pos_; }
    // The next `n` bytes (fewer at the end) as one copy.
    QByteArray take(std::size_t n)
    {
        n = std::min(n, left());
        QByteArray out(reinterpret_cast<const char *>(data_ + pos_), qsizetype(n));
        pos_ += n;
        return out;
    }
    // The rest, split into at most `maxPieces` pieces at lengths the input
    // chooses with one byte per cut.
    std::vector<std::vector<std::uint8_t>> pieces(int maxPieces)
    {
        std::vector<std::vector<std::uint8_t>> out;
        const int cuts = maxPieces > 1 ? byte() % maxPieces : 0;
        std::vector<std::size_t> lengths;
        for (int i = 0; i < cuts; ++i)
            lengths.push_back(byte());
        for (std::size_t len : lengths) {
            if (pos_ >= size_)
                break;
            const std::size_t take = std::min(len, size_ - pos_);
            out.emplace_back(data_ + pos_, data_ + pos_ + take);
            pos_ += take;
        }
        if (pos_ < size_)
            out.emplace_back(data_ + pos_, data_ + size_);
        pos_ = size_;
        return out;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// What every parse must hold, good or bad: placements inside the area and
// inside the parse's own data, which holds the placed bytes and nothing
// more; a good parse has placed something and names no fault.
inline void checkParse(const ImageParse &parse)
{
    qint64 sum = 0;
    for (const ImagePlacement &p : parse.placements) {
        if (p.length <= 0 || p.offset < 0 || p.offset + p.length > parse.area.bytes || p.from != sum)
            std::abort();
        sum += p.length;
    }
    if (sum != parse.placed || parse.data.size() != parse.placed)
        std::abort();
    if (parse.ok && (parse.placed == 0 || parse.outOfRange || parse.empty || !parse.firstFault.isEmpty()))
        std::abort();
}

// A parse run through an image: the image takes it exactly when it is good,
// and then holds the last placement's bytes (nothing placed later covers them).
inline void checkApply(FirmwareImage &image, const ImageParse &parse)
{
    if (image.apply(parse) != parse.ok || image.size() != image.areaSize())
        std::abort();
    if (parse.ok) {
        const ImagePlacement &last = parse.placements.back();
        if (std::memcmp(image.bytes().constData() + last.offset, parse.data.constData() + last.from,
                        std::size_t(last.length))
            != 0)
            std::abort();
    }
}

} // namespace fuzzrig
