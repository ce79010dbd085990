/*
 * Turns a history location, a SQLite file name or a PostgreSQL URL, into what opening and
 * reporting it need. A location without a PostgreSQL scheme counts as a file name. A URL is cut
 * apart from the outside in: query, user part, database, then host and port. For display, the
 * parsed parts are put together again instead of echoing the input, so the text shows only what
 * the rebuild copies. Nothing here opens a file or a connection, and no state is kept between
 * calls.
 */
#include "history/historylocation.h"

#include "core/text/displaytext.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace {

QString decoded(const QString &part)
{
    return QUrl::fromPercentEncoding(part.toUtf8());
}

QString postgresLocationText(const HistoryLocation::Postgres &pg)
{
    QString text = QStringLiteral("postgresql://");
    if (!pg.user.isEmpty())
        text += pg.user + QLatin1Char('@');
    // A host with a colon is an IPv6 address, and without the brackets its last group would read
    // as a port.
    text += pg.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + pg.host + QLatin1Char(']') : pg.host;
    if (pg.port)
        text += QLatin1Char(':') + QString::number(pg.port);
    text += QLatin1Char('/') + pg.database;
    if (!pg.socketDir.isEmpty())
        text += QStringLiteral("?host=") + pg.socketDir;
    return DisplayText::sanitize(text);
}

} // namespace

bool HistoryLocation::isPostgresUrl(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

// Parses "postgresql://[user@][host][:port]/dbname[?host=/dir&port=N&sslmode=M]".
// Parsed by hand: QUrl rejects the empty host a socket directory needs.
bool HistoryLocation::parsePostgresUrl(const QString &location, Postgres *out, QString *error)
{
    const QString passwordRefused = QStringLiteral(
        "the history URL holds a password, which is not accepted there (it would show in process lists "
        "and logs): give it in PGPASSWORD or the PostgreSQL password file (~/.pgpass) instead");
    // Relies on "://" being present, so callers check isPostgresUrl() first. `out` is filled along
    // the way and may be half set when false is returned.
    QString rest = location.mid(location.indexOf(QLatin1String("://")) + 3);
    QString query;
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    if (q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    // The last '@' ends the user part whatever the password holds ('/'
    // included), so that no part of a password is taken for a host or port.
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString userInfo = rest.left(at);
        // Tested before decoding, while a plain ':' still separates user and password.
        if (userInfo.contains(QLatin1Char(':'))) {
            *error = passwordRefused;
            return false;
        }
        out->user = decoded(userInfo);
        rest = rest.mid(at + 1);
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    QString hostPort = slash >= 0 ? rest.left(slash) : rest;
    out->database = slash >= 0 ? decoded(rest.mid(slash + 1)) : QString();
    QString portText;
    if (hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        if (close < 0) {
            *error = QStringLiteral("the history URL's host is not closed with ']'");
            return false;
        }
        // "[::1]:5433" gives host "::1" and, from what follows the bracket, port text "5433".
        out->host = hostPort.mid(1, close - 1);
        const QString after = hostPort.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':'))) {
                *error = QStringLiteral("the history URL's host is followed by something other than a port");
                return false;
            }
            portText = after.mid(1);
        }
    } else {
        // Without brackets the last colon starts the port: "db:5433" splits into "db" and "5433".
        // An empty host passes, as a socket directory needs.
        const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
        out->host = decoded(colon >= 0 ? hostPort.left(colon) : hostPort);
        if (colon >= 0)
            portText = hostPort.mid(colon + 1);
    }
    const QUrlQuery params(query);
    for (const auto &item : params.queryItems(QUrl::FullyDecoded)) {
        const QString key = item.first;
        if (key == QLatin1String("host")) {
            out->socketDir = item.second;
        } else if (key == QLatin1String("port")) {
            // Replaces a port given after the host, since the query is read later:
            // "db:5433/hist?port=6000" ends up with 6000.
            portText = item.second;
        } else if (key == QLatin1String("sslmode")) {
            out->sslmode = item.second;
        } else if (key == QLatin1String("password")) {
            *error = passwordRefused;
            return false;
        } else {
            *error = QStringLiteral("the history URL has an option this program does not use: %1 "
                                    "(known: host, port, sslmode)")
                         .arg(DisplayText::shortened(key, 40));
            return false;
        }
    }
    // With no port text, port keeps its 0, which stands for "not given". An explicit 0 is refused,
    // so the two can't be confused.
    if (!portText.isEmpty()) {
        bool ok = false;
        const int port = portText.toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            *error = QStringLiteral("the history URL's port is not a number from 1 to 65535");
            return false;
        }
        out->port = port;
    }
    // The name is already decoded here, so "a%2Fb" is refused just like "a/b". A URL without a
    // slash after the host arrives here with an empty name.
    if (out->database.isEmpty() || out->database.contains(QLatin1Char('/'))) {
        *error = QStringLiteral("the history URL names no database (postgresql://user@host[:port]/dbname)");
        return false;
    }
    return true;
}

QString defaultHistoryLocation()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/zp4update/history.sqlite");
}

QString historyLocationText(const QString &location)
{
    if (!HistoryLocation::isPostgresUrl(location))
        return DisplayText::sanitize(location);
    HistoryLocation::Postgres pg;
    QString ignored;
    // Rebuilt from its parts, so a password never comes along; one that
    // cannot be parsed shows only what it is.
    QString rest = location.mid(location.indexOf(QLatin1String("://")) + 3);
    // The query goes first, so an '@' or ':' in an option can't be mistaken for part of the
    // user's.
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    if (q >= 0)
        rest.truncate(q);
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0 && rest.left(at).contains(QLatin1Char(':'))) {
        // The user and where, without the password, so that the refusal
        // can say which URL it means.
        return DisplayText::sanitize(QStringLiteral("postgresql://") + rest.left(rest.indexOf(QLatin1Char(':')))
                                     + QStringLiteral(":***") + rest.mid(at));
    }
    if (!HistoryLocation::parsePostgresUrl(location, &pg, &ignored))
        return QStringLiteral("postgresql://...");
    return postgresLocationText(pg);
}
