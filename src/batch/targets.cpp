#include "targets.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

bool ParseTarget(const QString &text, int defaultPort, BatchTarget *out, QString *why)
{
    QString address = text;
    int port = defaultPort;
    const int colon = int(text.indexOf(QLatin1Char(':')));
    if (text.count(QLatin1Char(':')) > 1) {
        *why = QStringLiteral("not an IPv4 address: ") + text;
        return false;
    }
    if (colon >= 0) {
        address = text.left(colon);
        const QString portText = text.mid(colon + 1);
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        bool ok = digits.match(portText).hasMatch();
        port = ok ? portText.toInt(&ok) : 0;
        if (!ok || port < 1 || port > 65535) {
            *why = QStringLiteral("not a TCP port: ") + portText;
            return false;
        }
    }
    // Strictly four dotted decimal parts: QHostAddress alone would also
    // take "10.1" or "0x0a.0.0.1".
    static const QRegularExpression dotted(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$"));
    QHostAddress host;
    if (!dotted.match(address).hasMatch() || !host.setAddress(address)
        || host.protocol() != QAbstractSocket::IPv4Protocol) {
        *why = QStringLiteral("not an IPv4 address: ") + address;
        return false;
    }
    out->address = host.toString();
    out->port = port;
    return true;
}

bool ParseTargetLines(const QString &text, const QString &source, int defaultPort, QList<BatchTarget> *out,
                      QString *error)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        const int hash = int(line.indexOf(QLatin1Char('#')));
        if (hash >= 0)
            line.truncate(hash);
        const QString field = line.trimmed().section(blanks, 0, 0);
        if (field.isEmpty())
            continue;
        BatchTarget target;
        QString why;
        if (!ParseTarget(field, defaultPort, &target, &why)) {
            *error = QStringLiteral("%1:%2: %3").arg(source).arg(i + 1).arg(why);
            return false;
        }
        out->append(target);
    }
    return true;
}

bool AddTargets(QList<BatchTarget> *list, const QList<BatchTarget> &more, QString *error)
{
    for (const BatchTarget &t : more) {
        for (const BatchTarget &known : *list) {
            if (known.address == t.address) {
                *error = QStringLiteral("target given twice: ") + t.address;
                return false;
            }
        }
        list->append(t);
    }
    return true;
}
