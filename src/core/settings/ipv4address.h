#pragma once
// IPv4 addresses read from text: options, targets files, the build's preset
// addresses, the TCP/IP dialog. One reader for all of them, so that an
// address means the same host wherever it is typed. Each of the four parts
// is read as decimal: production lists are often zero-padded
// ("192.168.010.200"), and the C library's reading of a leading zero as
// octal would send the run to another host.

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

namespace Ipv4 {

// Four dot-separated parts of one to three decimal digits, each 0..255.
// Nothing else is taken: no blanks, no hexadecimal, no shortened forms.
bool parse(const QString &text, std::uint32_t *address);

// The normal form: "192.168.10.200".
QString format(std::uint32_t address);

// parse() and format(): the normal form, or an empty string.
QString normalized(const QString &text);

// One of the PC's IPv4 networks: an address of the PC and its mask.
struct Network {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
};
using NetworkSource = std::function<QList<Network>()>;

// The PC's IPv4 networks as the address checks see them: the addresses of
// its interfaces, loopback included (read again when the last reading is
// more than a second old, so that a long targets file does not ask the
// system once a line), or what setNetworkSource() put in their place.
QList<Network> localNetworks();
// Puts `source` in the place of the interfaces (tests); an empty function
// goes back to them.
void setNetworkSource(NetworkSource source);

// Why `address` cannot be a module's X-Port, or an empty string when it can:
// the unspecified address 0.0.0.0, the limited broadcast 255.255.255.255
// and multicast addresses (224.0.0.0/4) name no single host, and neither
// does the broadcast address of one of `networks` (its host part all ones:
// 10.9.255.255 on 10.9.0.0/16): a query sent there reaches every host of
// that network, and whoever answers first would be taken for the module.
// Networks of /31 and /32 have no broadcast address.
QString unusableReason(std::uint32_t address, const QList<Network> &networks);
// The same against the PC's own networks (localNetworks()).
QString unusableReason(std::uint32_t address);

} // namespace Ipv4
