#pragma once
// The modules of a batch run: X-Port addresses with their TCP ports, from
// the command line or from a targets file.

#include <QList>
#include <QString>

struct BatchTarget {
    QString address; // dotted IPv4, as QHostAddress writes it
    int port = 10777;
    bool operator==(const BatchTarget &o) const { return address == o.address && port == o.port; }
    QString name() const { return address + QLatin1Char(':') + QString::number(port); }
};

// One "address[:port]" (no blanks). False with the reason when it is not
// a dotted IPv4 address with an optional TCP port 1..65535.
bool ParseTarget(const QString &text, int defaultPort, BatchTarget *out, QString *why);

// A targets file: one "address[:port]" a line; blank lines and everything
// from '#' on are ignored, and only the first whitespace-separated field of
// a line counts, so the output of --scan (address, MAC, ID, firmware) is a
// valid file. False with "<source>:<line>: <reason>" at the first bad line.
bool ParseTargetLines(const QString &text, const QString &source, int defaultPort, QList<BatchTarget> *out,
                      QString *error);

// Appends `more` to `list`; false with the reason when a module would be
// updated twice (the same X-Port address, whatever the port: an X-Port
// serves one serial line).
bool AddTargets(QList<BatchTarget> *list, const QList<BatchTarget> &more, QString *error);
