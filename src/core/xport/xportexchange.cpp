// One X-Port configuration exchange: datagrams through the process's
// endpoint, reply wait, log and the decoding of identity replies.

#include "core/xport/xportexchange.h"

#include "core/xport/xportendpoint.h"
#include "core/xport/xportidentity.h"

#include "core/envsettings.h"
#include "core/logcategories.h"
#include "core/text/displaytext.h"

#include <algorithm>

std::uint8_t xportSpeedCode(int speedIndex)
{
    // An index outside the table keeps the line at 19,200 bit/s.
    const SerialSpeed *s = serialSpeedAt(speedIndex);
    return s ? s->xportCode : serialSpeedAt(Speed19200)->xportCode;
}

QString xportImpersonatedText(const QString &address)
{
    return QStringLiteral("%1のX-Portに代わって、別の送信元が応答しています。"
                          "ネットワークを確認してから、もう一度実行してください。")
        .arg(DisplayText::sanitize(address));
}

XPortExchange::XPortExchange(QObject *owner, LogSink log, const QString &peerAddress, std::uint16_t peerPort,
                             std::uint16_t localPort)
    : QObject(owner), log_(std::move(log)), peerAddress_(peerAddress), peerPort_(peerPort), localPort_(localPort)
{
    setObjectName(QStringLiteral("XPortExchange"));
}

XPortExchange::~XPortExchange() { close(); }

void XPortExchange::setPort(std::shared_ptr<DatagramPort> port, Waiter *waiter)
{
    close();
    endpoint_ = std::move(port);
    waiter_ = waiter ? waiter : &loop_;
}

void XPortExchange::addLog(const QString &text, bool force)
{
    if (log_)
        log_(text, force);
}

bool XPortExchange::open()
{
    // The endpoint's socket is the port's guard: a copy of the program that
    // cannot take it sends nothing, so no reply of another copy's X-Port is
    // taken. A module context claims it (and keeps it for its life) before
    // it hands it over.
    QString why;
    if (!endpoint_)
        endpoint_ = XPortEndpoint::claim(localPort_, &why, peerAddress_);
    if (!endpoint_) {
        addLog(QStringLiteral("接続エラー"));
        addLog(why);
        return false;
    }
    if (!endpoint_->bind()) {
        addLog(QStringLiteral("接続エラー"));
        endpoint_.reset();
        return false;
    }
    // A datagram posted before close() may still be on its way to this
    // thread; the opening it was meant for tells it that it came too late.
    const int opening = ++openings_;
    const int route = endpoint_->attach(
        this, peerAddress_, peerPort_,
        [this, opening](const QHostAddress &sender, std::uint16_t port, const QByteArray &bytes) {
            if (route_ != 0 && opening == openings_ && datagramReceived(sender, port, bytes))
                wake();
        });
    route_ = route;
    waiter_->pause(timing_.xportJoinPause);
    return true;
}

bool XPortExchange::close()
{
    if (route_ != 0 && endpoint_)
        endpoint_->detach(route_);
    route_ = 0;
    return true;
}

bool XPortExchange::ensureOpen()
{
    if (route_ != 0)
        return true;
    return open();
}

bool XPortExchange::sendCommand(const QString &address, std::uint8_t code)
{
    return sendData(address, code, 0, nullptr);
}

bool XPortExchange::sendData(const QString &address, std::uint8_t code, int count, const std::uint8_t *data)
{
    replyCount_ = 0;
    setupRecord_.clear();
    setupRecords_.clear();
    identities_.clear();
    acknowledged_ = false;
    // Sending from an endpoint that could not be joined would go out from
    // a port the X-Port's reply never reaches: the exchange ends here.
    if (!ensureOpen())
        return false;

    QByteArray datagram(4, '\0');
    datagram[3] = static_cast<char>(code);
    if (count > 0 && data)
        datagram.append(reinterpret_cast<const char *>(data), count);
    // A datagram the system refuses is as good as lost on the way: the
    // reply wait that follows reports it.
    qCDebug(lcXPort).noquote() << "to" << address << peerPort_ << datagram.toHex(' ');
    endpoint_->send(datagram, QHostAddress(address), peerPort_);
    return true;
}

bool XPortExchange::waitReply(int count)
{
    // A stored datagram ends the running pass at once, so the wait takes
    // no 10 ms steps and burns no core.
    if (waiter_->waitUntil([this, count] { return replyCount_ >= count; }, Deadline(waiter_->clock(), timing_.xportReplyTimeout)))
        return true;
    addLog(QStringLiteral("レスポンス待ち　タイムオーバー"));
    return false;
}

bool XPortExchange::waitSetupReply()
{
    if (waiter_->waitUntil([this] { return !setupRecord_.isEmpty(); }, Deadline(waiter_->clock(), timing_.xportReplyTimeout)))
        return true;
    addLog(QStringLiteral("レスポンス待ち　タイムオーバー"));
    return false;
}

bool XPortExchange::waitAcknowledgement()
{
    if (waiter_->waitUntil([this] { return acknowledged_; }, Deadline(waiter_->clock(), timing_.xportReplyTimeout)))
        return true;
    addLog(QStringLiteral("レスポンス待ち　タイムオーバー"));
    return false;
}

bool XPortExchange::waitIdentityReply()
{
    if (waiter_->waitUntil([this] { return !identities_.isEmpty(); }, Deadline(waiter_->clock(), timing_.xportReplyTimeout)))
        return true;
    addLog(QStringLiteral("レスポンス待ち　タイムオーバー"));
    return false;
}

// As the R/W texts are read again when a sum is wrong: a reply that two
// queries give alike is the X-Port's, for a stranger's forgeries differ
// from query to query, or from the X-Port's own where they are always
// the same. Two replies that each come twice leave it open.
XPortExchange::Answer XPortExchange::ask(const QString &address, std::uint8_t code, ReplyKind kind, int settleMs)
{
    const bool setup = kind == ReplyKind::Setup;
    const QString what = setup ? QStringLiteral("setup") : QStringLiteral("identity");
    QList<QByteArray> seen[MaxQueries];
    Answer answer;
    for (int query = 0; query < MaxQueries; ++query) {
        if (query > 0)
            addLog(QStringLiteral("UDP: %1 replies from %2 differ; asking again").arg(what, DisplayText::sanitize(address)),
                   false);
        if (!sendCommand(address, code))
            return answer; // the endpoint could not be joined: nothing was sent
        answer.queries = query + 1;
        const bool replied = setup ? waitSetupReply() : waitIdentityReply();
        if (waiter_->stopped()) {
            answer.outcome = Answer::Stopped;
            return answer;
        }
        if (!replied && query == 0)
            return answer;
        if (replied) {
            // Whatever else answers this query comes now or not at all.
            const int settle = query == 0 ? settleMs : std::max(settleMs, timing_.xportWritePause);
            if (settle > 0)
                waiter_->pause(settle);
            else
                waiter_->processEvents();
            if (waiter_->stopped()) {
                answer.outcome = Answer::Stopped;
                return answer;
            }
            seen[query] = setup ? setupRecords_ : identities_;
        }
        if (query == 0 && seen[0].size() == 1) {
            answer.outcome = Answer::Taken;
            answer.reply = seen[0].first();
            return answer;
        }
        // The replies that two of the queries so far gave.
        QList<QByteArray> agreed;
        for (int later = 1; later <= query; ++later)
            for (const QByteArray &reply : seen[later])
                for (int earlier = 0; earlier < later; ++earlier)
                    if (seen[earlier].contains(reply) && !agreed.contains(reply))
                        agreed.append(reply);
        if (agreed.size() == 1) {
            answer.outcome = Answer::Taken;
            answer.reply = agreed.first();
            return answer;
        }
        if (agreed.size() > 1)
            break;
    }
    answer.outcome = Answer::Disputed;
    return answer;
}

bool XPortExchange::parseIdentityReply(int length, const std::uint8_t *data)
{
    const std::optional<XPortIdentity> identity = parseXPortIdentity(data, length);
    if (!identity)
        return false;
    addLog(QStringLiteral("ID : ") + identity->shownId());
    addLog(QStringLiteral("Firmware : ") + identity->shownFirmware());
    macAddress_ = identity->mac;
    addLog(QStringLiteral("MAC Address : ") + macAddress_);
    return true;
}

bool XPortExchange::datagramReceived(const QHostAddress &sender, std::uint16_t senderPort, const QByteArray &bytes)
{
    qCDebug(lcXPort).noquote() << "from" << sender.toString() << senderPort << bytes.toHex(' ');
    // Anyone on the network can reach this port; only the X-Port we talk
    // to may answer, or a stranger could feed us the record we write back
    // into it.
    if (!sender.isEqual(peerAddress_, QHostAddress::ConvertV4MappedToIPv4) || senderPort != peerPort_) {
        addLog(QStringLiteral("UDP: datagram from %1:%2 ignored").arg(sender.toString()).arg(senderPort), false);
        return false;
    }
    // The buffer holds what fits; the replies we use are far shorter.
    replyCount_ = std::min<int>(bytes.size(), ReplyBufferSize);
    std::copy_n(reinterpret_cast<const std::uint8_t *>(bytes.constData()), replyCount_, replyBuffer_);

    // Each different reply since the last send is kept (up to a bound: a
    // flood is disputed anyway), so that ask() can tell which one two
    // queries agree on. The first identity reply is decoded and logged on
    // arrival; a different one is only counted.
    const std::uint8_t code = bytes.size() >= 4 ? std::uint8_t(bytes[3]) : 0;
    if (parseXPortIdentity(replyBuffer_, replyCount_)) {
        const QByteArray identity = bytes.left(XPortIdentitySize);
        if (identities_.isEmpty())
            parseIdentityReply(replyCount_, replyBuffer_);
        if (!identities_.contains(identity) && identities_.size() < DistinctReplies)
            identities_.append(identity);
    }

    // The record to write back is copied from the first setup reply, so a
    // duplicate that lands while the write waits cannot bring back the old
    // speed code; a different record marks the first one as disputed.
    if (bytes.size() >= 4 && code == WriteAck)
        acknowledged_ = true;
    if (bytes.size() >= SetupReplySize && code != XPortIdentityReply && code != WriteAck) {
        const QByteArray record = bytes.mid(4, SetupRecordSize);
        if (setupRecord_.isEmpty())
            setupRecord_ = record;
        if (!setupRecords_.contains(record) && setupRecords_.size() < DistinctReplies)
            setupRecords_.append(record);
    }
    return true;
}
