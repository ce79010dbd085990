#include "core/link/receivering.h"

#include <algorithm>

std::uint8_t ReceiveRing::take()
{
    const std::uint8_t value = cells_[read_];
    if (++read_ >= Size)
        read_ = 0;
    return value;
}

int ReceiveRing::store(const std::uint8_t *data, int count)
{
    const int stored = std::min(count, room());
    for (int i = 0; i < stored; ++i) {
        cells_[write_] = data[i];
        if (++write_ >= Size)
            write_ = 0;
    }
    return stored;
}
