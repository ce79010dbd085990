#pragma once
// The X-Port's identity reply (code 0xF7, at least 30 bytes): two ID
// characters, the firmware version and the MAC address. Anyone on the
// network can send one, so the decoder reads only within the given length.

#include <QString>
#include <cstdint>
#include <optional>

struct XPortIdentity {
    QString id;       // bytes 8 and 9, each one character
    QString firmware; // major (byte 7) "." minor (high nibble of byte 6)
    QString mac;      // bytes 24-29 as "0A-1B-2C-3D-4E-5F"

    // The ID and firmware as a log line may show them: the fields keep the
    // true bytes, which can be anything a datagram carried.
    QString shownId() const;
    QString shownFirmware() const;
};

// The query that makes an X-Port send its identity reply.
constexpr std::uint8_t XPortIdentityQuery = 0xF6;
constexpr std::uint8_t XPortIdentityReply = 0xF7;
constexpr int XPortIdentitySize = 30;

// Null unless `data` holds an identity reply of `length` bytes.
std::optional<XPortIdentity> ParseXPortIdentity(const std::uint8_t *data, int length);
