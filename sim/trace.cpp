/*
 * Turns each logged event into one compact JSON line, keeps it in memory, appends it to the trace
 * file if one is open, and hands it to the listener.
 */
#include "trace.h"
#include <QJsonDocument>
#include <QJsonObject>

namespace devsim::detail {

void Trace::open(const QString &path)
{
    close();
    // With no path the old file stays closed, and log still serves memory and onLine.
    if (path.isEmpty())
        return;
    m_file.setFileName(path);
    // JSON lines with LF ends on every system: readers split on LF.
    m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void Trace::close()
{
    if (m_file.isOpen())
        m_file.close();
}

void Trace::log(const char *layer, const char *direction, const QString &command,
                const QByteArray &bytes, const QString &outcome)
{
    QJsonObject o;
    // Milliseconds with a fraction: 1500 us becomes 1.5; 0 until startClock has run.
    o.insert(QStringLiteral("t"), double(nowUs()) / 1000.0);
    o.insert(QStringLiteral("layer"), QLatin1String(layer));
    o.insert(QStringLiteral("dir"), QLatin1String(direction));
    o.insert(QStringLiteral("cmd"), command);
    o.insert(QStringLiteral("bytes"), QString::fromLatin1(bytes.toHex().toUpper()));
    o.insert(QStringLiteral("outcome"), outcome);
    const QString line = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    // At the limit the oldest line goes first, so the list never grows past kMaxLines.
    if (lines.size() >= kMaxLines)
        lines.removeFirst();
    lines.append(line);
    if (m_file.isOpen()) {
        m_file.write(line.toUtf8());
        m_file.write("\n");
        m_file.flush();
    }
    // Called last, so the listener already finds the line in lines.
    if (onLine)
        onLine(line);
}

} // namespace devsim::detail
