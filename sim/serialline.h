#pragma once
// The serial line between the X-Port and the module's UART.
//
// Bytes are paced at 10 bits a byte at the X-Port's speed, stretched by the
// time scale (0 = no pacing, but still delivered in order from the event
// loop, never from inside the sender's call).
//
// When the two ends run at different speeds every byte is garbled, the same
// way each time: it arrives with its top bit set and its low seven bits XORed
// with a key made from the two speeds, key = (fast/300 + slow/300) & 0x7F.
// A garbled byte can therefore never be an STX (0x02), a boot-mode
// acknowledgement (0x06) or a matching reply (0x00), so a mismatch never
// produces a valid frame or reply, as on a real line. Bytes towards the
// module are judged when they arrive (the UART's speed at that moment); bytes
// towards the PC when the module sends them.
#include "trace.h"
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>

namespace devsim::detail {

class SerialLine : public QObject {
    Q_OBJECT
public:
    SerialLine(Trace &trace, double timeScale, QObject *parent = nullptr);

    std::function<int()> xportRate;   // bit/s of the X-Port's serial port
    std::function<int()> uartRate;    // bit/s the module's UART runs at now (0 = not listening)
    std::function<void(const QByteArray &)> deliverToDevice;
    std::function<void(const QByteArray &)> deliverToHost;

    void fromHost(const QByteArray &bytes);
    void fromDevice(const QByteArray &bytes);
    void dropAll();
    bool idle() const { return m_toDevice.queue.empty() && m_toHost.queue.empty(); }

    static std::uint8_t garble(std::uint8_t b, int rateA, int rateB);
    static int speedCodeRate(std::uint8_t code); // X-Port speed code -> bit/s, 0 = unknown

private:
    struct Direction {
        std::deque<std::pair<std::uint8_t, qint64>> queue; // byte, due time (us)
        qint64 freeAtUs = 0;
        QTimer timer;
        bool towardsDevice = true;
    };
    void enqueue(Direction &d, const QByteArray &bytes);
    void pump(Direction &d);
    void arm(Direction &d);

    Trace &m_trace;
    double m_scale;
    Direction m_toDevice;
    Direction m_toHost;
};

} // namespace devsim::detail
