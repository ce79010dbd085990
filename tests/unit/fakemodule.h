#pragma once
// A module on the in-memory link, behind an in-memory X-Port, on one fake
// clock: the R/W firmware answers the operation mode, version, model and
// program mode requests when the X-Port's serial speed is the firmware's;
// after the program mode the boot program acknowledges every step of an
// update and answers the CRC command with `crc`, and its restart hands
// back to the firmware. When each request came is kept, so a test can read
// the pauses between them.

#include "core/boot/bootcodes.h"
#include "core/boot/devices.h"
#include "core/link/memorylink.h"
#include "core/rw/rwprotocol.h"
#include "core/xport/memoryxport.h"

#include <cstring>

class FakeModuleLink : public MemoryLink {
public:
    FakeModuleLink(FakeClock &clock, MemoryXPort &xport) : MemoryLink(clock), xport_(xport) {}

    std::uint8_t appSpeedCode = 0x1; // the firmware's speed as an X-Port code (19,200 bit/s)
    QByteArray version = "VER1.00  ";
    QByteArray model = "B460     ";
    const McuDevice *device = &deviceFor(CpuRX231);
    bool inBoot = false;
    std::uint16_t crc = 0;
    // Milliseconds since the link was made.
    QList<std::uint32_t> probesAt, progModeAt, matchAt, restartAt;
    QList<std::uint8_t> probeSpeedCodes; // the X-Port's speed at each version request

protected:
    std::int64_t transmit(const std::uint8_t *data, int count) override
    {
        const std::int64_t sent = MemoryLink::transmit(data, count);
        if (count > 0)
            answer(data, count);
        return sent;
    }

private:
    void reply(std::initializer_list<int> bytes)
    {
        QByteArray b;
        for (int v : bytes)
            b.append(char(v));
        sendLater(b);
    }
    void textReply(std::uint8_t command, const QByteArray &text)
    {
        std::uint8_t frame[24] = {};
        frame[4] = command;
        std::memcpy(frame + 5, text.constData(), std::min<int>(9, int(text.size())));
        const int length = RwProtocol::buildFrame(frame, Rw::ReplyAck, 10);
        sendLater(QByteArray(reinterpret_cast<const char *>(frame), length));
    }

    void answer(const std::uint8_t *d, int count)
    {
        if (!inBoot) {
            if (d[0] != Rw::STX || count < 5)
                return;
            if (d[4] == Rw::CmdRomVersion)
                probeSpeedCodes.append(xport_.speedCode());
            if (xport_.speedCode() != appSpeedCode)
                return; // garbled on the way
            switch (d[4]) {
            case Rw::CmdRomVersion:
                probesAt.append(elapsed());
                textReply(d[4], version);
                break;
            case Rw::CmdModelName: textReply(d[4], model); break;
            case Rw::CmdProgMode:
                progModeAt.append(elapsed());
                reply({0x02, 0x00, Rw::ReplyAck, 0x00, 0x03, 0x0D});
                inBoot = true;
                break;
            default: reply({0x02, 0x00, Rw::ReplyAck, 0x01, d[4], 0x03, 0x0D}); break;
            }
            return;
        }
        switch (d[0]) {
        case Boot::MatchZero:
            matchAt.append(elapsed());
            reply({Boot::MatchZero});
            break;
        case Boot::MatchConfirm: reply({Boot::MatchConfirmed}); break;
        case Boot::CmdSelectDevice: reply({device->selectAck}); break;
        case Boot::CmdProgEraseState: reply({device->unlockedReply}); break;
        case Boot::CmdUserBootCrc: reply({Boot::CmdUserBootCrc, crc >> 8, crc & 0xFF}); break;
        case Boot::CmdUserBootRestart:
            restartAt.append(elapsed());
            reply({Boot::CmdUserBootRestart});
            inBoot = false;
            break;
        default: reply({Boot::Ack}); break; // new bit rate, confirmation, erasure, programming
        }
    }

    MemoryXPort &xport_;
};
