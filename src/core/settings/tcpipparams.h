#pragma once
// The TCP/IP step's values: where the X-Port is.

#include <QString>
#include <cstdint>

struct TcpIpParams {
    std::int32_t serverPort = 0; // stored only; the link never listens
    std::int32_t ipMode = 0;     // 0 = PC is TCP client, 1 = server (stored only)
    std::int32_t clientPort = 0; // X-Port's TCP port
    QString ipAddress;           // X-Port's dotted IPv4 address
};
