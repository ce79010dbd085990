#pragma once
// A scripted far end for the controller's TCP link: a listening socket on
// 127.0.0.1 that records every byte it receives and answers from a script.
// Each step waits for a number of received bytes (counted from the end of
// the previous step) and then sends its reply, optionally late or in two
// pieces, so the controller's waits see replies as a serial line delivers
// them.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class ScriptedPeer {
public:
    struct Step {
        int count = 1;       // bytes to receive before answering
        QByteArray reply;    // may be empty: swallow the bytes
        int delayMs = 0;     // before the first piece
        int splitAt = -1;    // > 0: send reply[0, splitAt) first ...
        int restDelayMs = 0; // ... and the rest this much later
    };

    ScriptedPeer()
    {
        clock.start();
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                conn = s;
                ++connections;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { onRead(s); });
            }
        });
    }

    quint16 port() const { return server.serverPort(); }

    void expect(int count, const QByteArray &reply, int delayMs = 0, int splitAt = -1, int restDelayMs = 0)
    {
        steps.append(Step{count, reply, delayMs, splitAt, restDelayMs});
        // Bytes already received may complete the new step at once.
        runSteps();
    }
    void expectHex(int count, const char *replyHex, int delayMs = 0)
    {
        expect(count, QByteArray::fromHex(replyHex), delayMs);
    }
    // Sends bytes now (or later), outside any step.
    void sendNow(const QByteArray &bytes, int delayMs = 0) { sendLater(bytes, delayMs); }

    QByteArray received;
    QList<qint64> arrivalMs; // clock time of every received byte
    QElapsedTimer clock;
    int connections = 0;

private:
    void onRead(QTcpSocket *s)
    {
        const QByteArray data = s->readAll();
        const qint64 now = clock.elapsed();
        received += data;
        for (int i = 0; i < data.size(); ++i)
            arrivalMs.append(now);
        runSteps();
    }

    void runSteps()
    {
        while (!steps.isEmpty() && received.size() - consumed >= steps.first().count) {
            const Step step = steps.takeFirst();
            consumed += step.count;
            if (step.reply.isEmpty())
                continue;
            if (step.splitAt > 0 && step.splitAt < step.reply.size()) {
                sendLater(step.reply.left(step.splitAt), step.delayMs);
                sendLater(step.reply.mid(step.splitAt), step.delayMs + step.restDelayMs);
            } else {
                sendLater(step.reply, step.delayMs);
            }
        }
    }

    void sendLater(const QByteArray &bytes, int delayMs)
    {
        if (delayMs <= 0) {
            if (conn)
                conn->write(bytes);
            return;
        }
        QTimer::singleShot(delayMs, &server, [this, bytes] {
            if (conn)
                conn->write(bytes);
        });
    }

    QTcpServer server;
    QPointer<QTcpSocket> conn;
    QList<Step> steps;
    int consumed = 0;
};

// "10 04 38" -> bytes; spaces ignored.
inline QByteArray hexBytes(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }
