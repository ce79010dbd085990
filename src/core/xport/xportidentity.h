#pragma once
// The X-Port's identity reply (code 0xF7, at least 30 bytes): two ID
// characters, the firmware version and the MAC address. Anyone on the
// network can send one, so the decoder reads only within the given length.

#include <QString>
#include <cstdint>
#include <optional>

struct XPortIdentity {
    QString id;       // bytes 8 and 9, each one character
    // major (byte 7) "." minor (high nibble of byte 6), each digit the
    // character whose code is the number plus 0x30: 1 and 5 read "1.5"
    QString firmware;
    QString mac;      // bytes 24-29 as "0A-1B-2C-3D-4E-5F"
    std::uint8_t firmwareMajor = 0; // byte 7
    std::uint8_t firmwareMinor = 0; // byte 6 >> 4

    // The ID and firmware as a log line, a table or a summary may show
    // them, as every device text: visible ASCII passes, and any other byte
    // shows as \xNN (the backslash too). A firmware digit that would not be
    // visible ASCII shows the byte the X-Port sent (byte 7 = 0x9B: "\x9B.5").
    // The fields above keep the true values, which can be anything a
    // datagram carried.
    QString shownId() const;
    QString shownFirmware() const;
};

// The query that makes an X-Port send its identity reply.
constexpr std::uint8_t XPortIdentityQuery = 0xF6;
constexpr std::uint8_t XPortIdentityReply = 0xF7;
constexpr int XPortIdentitySize = 30;

// Null unless `data` holds an identity reply of `length` bytes.
std::optional<XPortIdentity> parseXPortIdentity(const std::uint8_t *data, int length);
