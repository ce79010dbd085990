#pragma once
// The receive ring of the link: 16,384 cells, one always left free, so at
// most 16,383 bytes wait unread. Unread bytes are never overwritten.

#include <cstdint>

class ReceiveRing {
public:
    static constexpr int Size = 16384;

    int count() const { return write_ >= read_ ? write_ - read_ : write_ - read_ + Size; }
    int room() const { return (Size - 1) - count(); }
    // Takes the oldest unread byte. On an empty ring it returns the cell
    // under the read index and moves on, as the ring always has.
    std::uint8_t take();
    // The byte `offset` places after the oldest unread one, left in place.
    std::uint8_t peekUnread(int offset) const { return cells_[(read_ + offset) % Size]; }
    // Storage cell `cell` (0 outside the ring).
    std::uint8_t cell(int cell) const { return (cell < 0 || cell >= Size) ? 0 : cells_[cell]; }
    // Stores what fits of `count` bytes; returns how many were stored.
    int store(const std::uint8_t *data, int count);
    // Empties the ring and starts again at cell 0.
    void clear() { read_ = write_ = 0; }

    int readIndex() const { return read_; }
    int writeIndex() const { return write_; }

private:
    std::uint8_t cells_[Size] = {};
    int read_ = 0;
    int write_ = 0;
};
