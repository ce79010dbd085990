#pragma once
// The logic of the PC-side TCP/IP settings dialog, kept free of widgets so
// it can be checked with a handed-in adapter list. The dialog mirrors this
// state into its controls and writes the user's edits back into it.

#include "core/settings/tcpipparams.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

// One IPv4 address of this PC with its netmask. Both are held with the
// first dotted octet in the top byte (a.b.c.d == a << 24 | ... | d).
struct AdapterEntry {
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
};

using AdapterSource = std::function<QList<AdapterEntry>()>;

class TcpIpModel {
public:
    static constexpr int DefaultPresetPort = 10777;

    // The PC's IPv4 addresses in the system's order, loopback 127.0.0.1 left out.
    static QList<AdapterEntry> listAdapters();
    // Drops every 127.0.0.1 entry; applied to whatever source is used.
    static QList<AdapterEntry> withoutLoopback(const QList<AdapterEntry> &entries);

    // "a.b.c.d" with four decimal octets 0..255; anything else gives false.
    static bool parseAddress(const QString &text, std::uint32_t &address);
    static QString formatAddress(std::uint32_t address);
    static int octet(std::uint32_t address, int index) { return (address >> (24 - 8 * index)) & 0xFF; }
    // The adapter is on the given address's network: a non-zero mask and,
    // in each of the first three octets whose mask octet is 255, equal octets.
    static bool matches(const AdapterEntry &entry, std::uint32_t address);

    // Builds the dialog state from the current values (construction).
    TcpIpModel(const TcpIpParams &para, const QList<AdapterEntry> &found);

    // The start-up step's proposal: client mode fixed, preset host octet and port.
    void applyPresets();
    // A click on grid row `row` (1-based; 0 is the header). A row with no
    // adapter behind it leaves everything as it is; returns whether it took.
    bool selectRow(int row);
    // An X-Port the LAN search found was picked: client mode, its address,
    // the adapter on its network (if any) highlighted, and the port of the
    // preset on that network (the first preset's on any other network).
    void takeFoundXPort(std::uint32_t address);
    int presetPortFor(std::uint32_t address) const;
    // The mode radio group: enables the port edit that belongs to the mode.
    void setIpMode(int mode);
    // The values the OK button hands back.
    TcpIpParams result() const;

    static QString caption(bool rewriteMode);

    // ---- state shown by the dialog
    QList<AdapterEntry> adapters;
    int selectedRow = 0;                 // 1-based grid row drawn highlighted, 0 = none
    std::array<int, 4> octets = {0, 0, 0, 0};
    std::array<bool, 4> octetEnabled = {true, true, true, true};
    int ipMode = 0;
    bool ipModeEnabled = true;
    int serverPort = 0;
    int clientPort = 0;
    bool serverPortEnabled = false;
    bool clientPortEnabled = true;

private:
    void enableOctetsFor(int row);
};
