#pragma once
// IPv4 addresses read from text: options, targets files, the build's preset
// addresses, the TCP/IP dialog. One reader for all of them, so that an
// address means the same host wherever it is typed. Each of the four parts
// is read as decimal: production lists are often zero-padded
// ("192.168.010.200"), and the C library's reading of a leading zero as
// octal would send the run to another host.

#include <QString>

#include <cstdint>

namespace Ipv4 {

// Four dot-separated parts of one to three decimal digits, each 0..255.
// Nothing else is taken: no blanks, no hexadecimal, no shortened forms.
bool parse(const QString &text, std::uint32_t *address);

// The normal form: "192.168.10.200".
QString format(std::uint32_t address);

// parse() and format(): the normal form, or an empty string.
QString normalized(const QString &text);

// Why `address` cannot be a module's X-Port, or an empty string when it can:
// the unspecified address 0.0.0.0, the limited broadcast 255.255.255.255
// and multicast addresses (224.0.0.0/4) name no single host.
QString unusableReason(std::uint32_t address);

} // namespace Ipv4
