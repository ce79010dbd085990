#pragma once
// The modules of a batch run: X-Port addresses with their TCP ports, from
// the command line or from a targets file.

#include <QList>
#include <QString>

struct BatchTarget {
    QString address; // dotted IPv4 in its normal form ("10.0.0.1", never "010.0.0.1")
    int port = 10777;
    bool operator==(const BatchTarget &o) const { return address == o.address && port == o.port; }
    QString name() const { return address + QLatin1Char(':') + QString::number(port); }
};

// The largest targets file read: many thousands of lines, far more than any
// line of stations, and a bound on what a wrong file name can cost.
constexpr qint64 MaxTargetsFileSize = 1024 * 1024;

// One "address[:port]" (no blanks). False with the reason when it is not
// a dotted IPv4 address (each part decimal, zero-padded or not) with an
// optional TCP port 1..65535, or when the address names no single host
// (0.0.0.0, 255.255.255.255, multicast). The address is stored in its
// normal form, so that logs, the summary, the report and the duplicate
// check all see one spelling per host. The reason quotes the bad token
// sanitized and cut short.
bool parseTarget(const QString &text, int defaultPort, BatchTarget *out, QString *why);

// A targets file: one "address[:port]" a line; blank lines and everything
// from '#' on are ignored, and only the first whitespace-separated field of
// a line counts, so the output of --scan (address, MAC, ID, firmware) is a
// valid file. False with "<source>:<line>: <reason>" at the first bad line;
// the reason quotes only the bad token, never the whole line. Two lines that
// name one module (the same address, in any spelling, whatever the port)
// are refused with both numbers: "t.txt:5: target given twice: 10.0.0.5
// (lines 2 and 5)".
bool parseTargetLines(const QString &text, const QString &source, int defaultPort, QList<BatchTarget> *out,
                      QString *error);

// Reads and parses the targets file at `path`. Only a regular file of at
// most MaxTargetsFileSize bytes is read: a device (/dev/zero), a FIFO or a
// directory is refused without waiting for a writer. False with the reason.
bool readTargetsFile(const QString &path, int defaultPort, QList<BatchTarget> *out, QString *error);

// Appends `more` to `list`; false with the reason when a module would be
// updated twice (the same X-Port address, whatever the port: an X-Port
// serves one serial line). Linear in the size of both lists.
bool addTargets(QList<BatchTarget> *list, const QList<BatchTarget> &more, QString *error);

// What a list of targets read elsewhere (a targets file) adds to the
// modules already listed: those not listed yet, in their order, and how
// many were listed already (skipped, as a LAN search skips the X-Ports it
// already lists). `more` itself names each module once (readTargetsFile).
struct TargetsMerge {
    QList<BatchTarget> added;
    int known = 0;
};
TargetsMerge mergeTargets(const QList<BatchTarget> &listed, const QList<BatchTarget> &more);
