#pragma once
// What the simulator's trace says went over the wire, in protocol terms.

#include "devsim.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// Serial speeds the X-Port was set to by the setup writes (00 00 00 FD and
// the record) among the simulator's trace lines from index `from` on.
inline QList<int> XPortSpeedsWritten(const devsim::DeviceSimulator &sim, int from = 0)
{
    QList<int> speeds;
    const QStringList lines = sim.traceLines();
    for (int i = from; i < lines.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines.at(i).toUtf8()).object();
        const QByteArray bytes = QByteArray::fromHex(o.value(QStringLiteral("bytes")).toString().toLatin1());
        if (o.value(QStringLiteral("layer")).toString() != QLatin1String("udp")
            || o.value(QStringLiteral("dir")).toString() != QLatin1String("in") || bytes.size() != 124
            || !bytes.startsWith(QByteArray::fromHex("000000FD")))
            continue;
        switch (bytes[21] & 0x0F) {
        case 0x0: speeds << 38400; break;
        case 0x1: speeds << 19200; break;
        case 0x2: speeds << 9600; break;
        case 0x8: speeds << 115200; break;
        case 0x9: speeds << 57600; break;
        default: speeds << 0; break;
        }
    }
    return speeds;
}
