#pragma once
// The benchmarks' event emitter: keeps the log, answers the TCP/IP step with
// a fixed target, acknowledges everything else and shows nothing.
// Benchmarks connect to what they measure.

#include "core/events/coreevents.h"

#include <QStringList>

class BenchView : public CoreEvents {
public:
    QStringList log;
    QString address;
    int port = 10777;
    bool rewrite = false;

    BenchView()
    {
        connect(this, &CoreEvents::logLine, this, [this](const LogLine &l) { log << l.text; });
        connect(this, &CoreEvents::request, this, [this](const CoreRequest &r) {
            if (r.kind != CoreRequest::TcpIpSettings) {
                r.acknowledge();
                return;
            }
            RequestAnswer a;
            a.accepted = !address.isEmpty();
            a.params = r.params;
            a.params.ipMode = 0;
            a.params.ipAddress = address;
            a.params.clientPort = port;
            a.rewriteMode = rewrite;
            r.answer(a);
        });
    }
};
