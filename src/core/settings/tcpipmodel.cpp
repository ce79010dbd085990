#include "core/settings/tcpipmodel.h"

#include "buildconfig.h"

#include "core/settings/ipv4address.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>

namespace {
constexpr std::uint32_t kLoopback = 0x7F000001u; // 127.0.0.1
}

QList<AdapterEntry> TcpIpModel::listAdapters()
{
    QList<AdapterEntry> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            AdapterEntry a;
            a.address = entry.ip().toIPv4Address();
            a.mask = entry.netmask().toIPv4Address();
            result.append(a);
        }
    }
    return withoutLoopback(result);
}

QList<AdapterEntry> TcpIpModel::withoutLoopback(const QList<AdapterEntry> &entries)
{
    QList<AdapterEntry> result;
    for (const AdapterEntry &e : entries)
        if (e.address != kLoopback)
            result.append(e);
    return result;
}

bool TcpIpModel::parseAddress(const QString &text, std::uint32_t &address)
{
    return Ipv4::parse(text, &address);
}

QString TcpIpModel::formatAddress(std::uint32_t address) { return Ipv4::format(address); }

bool TcpIpModel::matches(const AdapterEntry &entry, std::uint32_t address)
{
    if (entry.mask == 0)
        return false;
    // The host octet is never compared: the X-Port sits beside the PC, not on it.
    for (int i = 0; i < 3; ++i)
        if (octet(entry.mask, i) == 255 && octet(entry.address, i) != octet(address, i))
            return false;
    return true;
}

TcpIpModel::TcpIpModel(const TcpIpParams &para, const QList<AdapterEntry> &found)
    : adapters(withoutLoopback(found))
{
    std::uint32_t given = 0;
    const bool usable = parseAddress(para.ipAddress, given);

    for (int i = 0; i < adapters.size(); ++i)
        if (usable && matches(adapters[i], given))
            selectedRow = i + 1; // the last match wins

    setIpMode(para.ipMode);
    serverPort = para.serverPort;
    clientPort = para.clientPort;

    std::uint32_t shown = given;
    if (selectedRow == 0 && !adapters.isEmpty()) {
        selectedRow = 1;
        shown = adapters.first().address;
    }
    // With no adapter at all the given address (or 0.0.0.0) is shown as it is.
    for (int i = 0; i < 4; ++i)
        octets[i] = octet(shown, i);
    enableOctetsFor(selectedRow);
}

void TcpIpModel::enableOctetsFor(int row)
{
    const std::uint32_t mask = (row >= 1 && row <= adapters.size()) ? adapters[row - 1].mask : 0;
    for (int i = 0; i < 4; ++i)
        octetEnabled[i] = octet(mask, i) != 255;
}

void TcpIpModel::applyPresets()
{
    setIpMode(0);
    ipModeEnabled = false;
    clientPort = DefaultPresetPort;

    std::uint32_t preset1 = 0, preset2 = 0;
    parseAddress(QString::fromLatin1(BuildConfig::PresetAddress1), preset1);
    parseAddress(QString::fromLatin1(BuildConfig::PresetAddress2), preset2);
    if (octets[0] == octet(preset1, 0)) {
        octets[3] = octet(preset1, 3);
        clientPort = BuildConfig::PresetPort1;
    } else if (octets[0] == octet(preset2, 0)) {
        octets[3] = octet(preset2, 3);
        clientPort = BuildConfig::PresetPort2;
    }
}

bool TcpIpModel::selectRow(int row)
{
    if (row < 1 || row > adapters.size())
        return false;
    selectedRow = row;
    const AdapterEntry &entry = adapters[row - 1];
    for (int i = 0; i < 4; ++i)
        octets[i] = octet(entry.address, i);
    enableOctetsFor(row);
    return true;
}

void TcpIpModel::takeFoundXPort(std::uint32_t address)
{
    setIpMode(0);
    for (int i = 0; i < adapters.size(); ++i)
        if (matches(adapters[i], address))
            selectedRow = i + 1; // the last match wins, as at construction
    for (int i = 0; i < 4; ++i)
        octets[i] = octet(address, i);
    enableOctetsFor(selectedRow);
    clientPort = presetPortFor(address);
}

int TcpIpModel::presetPortFor(std::uint32_t address) const
{
    // The preset that lies on the X-Port's network (the PC's adapter that
    // holds both) gives the port; the first preset wins where both do.
    std::uint32_t preset1 = 0, preset2 = 0;
    parseAddress(QString::fromLatin1(BuildConfig::PresetAddress1), preset1);
    parseAddress(QString::fromLatin1(BuildConfig::PresetAddress2), preset2);
    bool onPreset2 = false;
    for (const AdapterEntry &entry : adapters) {
        if (!matches(entry, address))
            continue;
        if (matches(entry, preset1))
            return BuildConfig::PresetPort1;
        onPreset2 = onPreset2 || matches(entry, preset2);
    }
    return onPreset2 ? BuildConfig::PresetPort2 : BuildConfig::PresetPort1;
}

void TcpIpModel::setIpMode(int mode)
{
    ipMode = mode;
    clientPortEnabled = mode == 0;
    serverPortEnabled = mode != 0;
}

TcpIpParams TcpIpModel::result() const
{
    TcpIpParams para;
    para.ipMode = ipMode;
    para.serverPort = serverPort;
    para.clientPort = clientPort;
    std::uint32_t address = 0;
    for (int i = 0; i < 4; ++i)
        address = (address << 8) | std::uint32_t(octets[i] & 0xFF);
    para.ipAddress = formatAddress(address);
    return para;
}

QString TcpIpModel::caption(bool rewriteMode)
{
    return rewriteMode ? QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定（再書込みモード）")
                       : QStringLiteral("ＰＣ側のＴＣＰ／ＩＰの設定");
}
