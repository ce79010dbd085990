#pragma once
// XPortExchange: one configuration exchange with one X-Port (a speed change,
// an identity query) over the process's X-Port endpoint. Made by the
// module context's setXPortSerialSpeed and destroyed at its end; it lives on
// the thread that made it, and its waits run that thread's event loop.
// Whoever makes it may hand it the port (the endpoint, or an in-memory
// X-Port with a waiter on fake time), the timing and a log sink.

#include "core/link/moduletiming.h"
#include "core/link/waiter.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class DatagramPort;

// X-Port serial speed code for a SpeedIndex (0x1 for any other value).
std::uint8_t xportSpeedCode(int speedIndex);

// What the user is told when replies "from the X-Port" at `address` keep
// differing: somebody else sends from its address and port, and which
// reply is the X-Port's cannot be told.
QString xportImpersonatedText(const QString &address);

class XPortExchange : public QObject {
    Q_OBJECT
public:
    static constexpr int ReplyBufferSize = 1024;
    static constexpr int SetupReplySize = 124;
    static constexpr int SetupRecordSize = 120;
    static constexpr std::uint8_t WriteAck = 0xFB;

    // `peerAddress` is the X-Port: only its datagrams from `peerPort` count
    // as replies; anything else reaching our port is ignored. `localPort`
    // is the endpoint's port (0: a free port shared by the process).
    // `log` takes the exchange's lines (`force` lines always, others as the
    // sink decides); empty: they are dropped.
    using LogSink = std::function<void(const QString &text, bool force)>;
    XPortExchange(QObject *owner, LogSink log, const QString &peerAddress, std::uint16_t peerPort = 30718,
                  std::uint16_t localPort = 30718);
    ~XPortExchange() override;

    // The port to talk through, already claimed by the caller; without one
    // the exchange claims the process's endpoint on `localPort` itself.
    // `waiter`, when given, replaces the exchange's own (the in-memory
    // X-Port's fake time); it must outlive the exchange.
    void setPort(std::shared_ptr<DatagramPort> port, Waiter *waiter = nullptr);
    // The reply time-out and the pause after joining come from here; the
    // process's default record to begin with.
    void setTiming(const ModuleTiming &timing) { timing_ = timing; }
    const ModuleTiming &timing() const { return timing_; }
    // Another sink for the lines.
    void setLogSink(LogSink sink) { log_ = std::move(sink); }

    void addLog(const QString &text, bool force = true);
    // Joins the endpoint (binding it when nobody has) and pauses for the
    // record's join pause.
    bool open();
    // Leaves the endpoint: later datagrams are no longer ours.
    bool close();
    bool ensureOpen();
    // Both sends return false only when the endpoint could not be joined.
    bool sendCommand(const QString &address, std::uint8_t code);
    bool sendData(const QString &address, std::uint8_t code, int count, const std::uint8_t *data);
    bool waitReply(int count);
    // Waits (like waitReply) until a setup reply has come since the last
    // send: at least 124 bytes, and neither an identity reply nor an
    // acknowledgement.
    bool waitSetupReply();
    // Waits (like waitReply) until an acknowledgement (byte 3 = 0xFB) has
    // come since the last send; other datagrams do not end the wait.
    bool waitAcknowledgement();
    // Waits (like waitReply) until an identity reply (0xF7, 30 bytes or
    // more) has come since the last send.
    bool waitIdentityReply();

    // One query and the reply it is answered with. UDP cannot say who sent
    // a datagram, so anybody may send "the X-Port's" reply from its address
    // and port; the reply taken is one nobody contradicts. `settleMs` after
    // the first reply (the pause the caller makes anyway) shows whether
    // another, different one comes for the same query: when none does, the
    // reply is taken at once, so an X-Port that nobody impersonates costs
    // no more than one query. When they differ, the query is sent again (at
    // most MaxQueries in all, each given at least the write pause after its
    // first reply) and the reply that two queries agree on is taken;
    // Disputed when none, or more than one, does.
    enum class ReplyKind { Setup, Identity };
    struct Answer {
        enum Outcome { Taken, Silent, Disputed, Stopped };
        Outcome outcome = Silent;
        QByteArray reply; // Taken: the setup record, or the identity datagram's first 30 bytes
        int queries = 0;  // queries sent
    };
    static constexpr int MaxQueries = 3;
    Answer ask(const QString &address, std::uint8_t code, ReplyKind kind, int settleMs);
    // The record of the first setup reply since the last send, copied when
    // it arrived: later datagrams cannot change it. Empty before one came.
    QByteArray setupRecord() const { return setupRecord_; }
    // Whether a later setup reply since the last send carried a different
    // record: then nobody can say which one is the X-Port's.
    bool setupRecordDisputed() const { return setupRecords_.size() > 1; }
    // The different setup records and identity replies (their first 30
    // bytes) since the last send, in the order they came; at most
    // DistinctReplies of each.
    static constexpr int DistinctReplies = 256;
    const QList<QByteArray> &setupRecords() const { return setupRecords_; }
    const QList<QByteArray> &identityReplies() const { return identities_; }
    // The exchange's waits and pauses; a stored reply wakes them.
    Waiter &waiter() { return *waiter_; }
    // Ends the running pass of a wait early (the exchange's own event-loop
    // waiter; a waiter on fake time delivers as it goes).
    void wake()
    {
        if (waiter_ == &loop_)
            loop_.wake();
    }
    bool parseIdentityReply(int length, const std::uint8_t *data);
    // One datagram as the endpoint hands it over: a reply from the X-Port is
    // stored and decoded, anything else is ignored (false). Public so tests
    // and the fuzzer can hand datagrams in without a network.
    bool datagramReceived(const QHostAddress &sender, std::uint16_t senderPort, const QByteArray &bytes);

    // The last datagram from the X-Port since the last send, as much of it
    // as fits the buffer: replyCount() bytes at replyData(); none before one
    // came.
    int replyCount() const { return replyCount_; }
    const std::uint8_t *replyData() const { return replyBuffer_; }
    // Forgets the last reply, as a send does: a wait after it waits for a
    // new one.
    void clearReply() { replyCount_ = 0; }
    // The MAC address of the last identity reply decoded; empty before one.
    QString macAddress() const { return macAddress_; }

private:
    LogSink log_;
    QHostAddress peerAddress_;
    std::uint16_t peerPort_;
    std::uint16_t localPort_;
    std::shared_ptr<DatagramPort> endpoint_;
    ModuleTiming timing_ = ModuleTiming::processDefault();
    int route_ = 0;    // the endpoint's route while open, else 0
    int openings_ = 0; // times opened; tells a late datagram from a current one
    QByteArray setupRecord_;
    QList<QByteArray> setupRecords_;
    QList<QByteArray> identities_;
    bool acknowledged_ = false;
    EventLoopWaiter loop_;
    Waiter *waiter_ = &loop_;
    std::uint8_t replyBuffer_[ReplyBufferSize] = {};
    int replyCount_ = 0;
    QString macAddress_;
};
