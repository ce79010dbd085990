#include "fleet/targets.h"

#include "platform/files.h"
#include "core/settings/ipv4address.h"
#include "core/text/displaytext.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {

// A token from the user's text as it may be quoted in a message: a line of
// a stray file can hold anything, so only a short, harmless piece of it.
QString quoted(const QString &token) { return DisplayText::shortened(token, 40); }

// The modules seen so far, keyed by the address's value, so that two
// spellings of one host meet; the port does not count (an X-Port serves
// one serial line). A target not made by parseTarget may hold no address
// at all; those are compared as text. Each key keeps a number of the
// caller's (a line number).
class ModulesSeen {
public:
    explicit ModulesSeen(qsizetype expected) { known_.reserve(expected); }

    // The number kept for `address` when it was seen before, else -1 (and
    // it is kept with `tag` from now on).
    int see(const QString &address, int tag = 0)
    {
        std::uint32_t value = 0;
        if (!Ipv4::parse(address, &value))
            return seeIn(unparsed_, address, tag);
        return seeIn(known_, value, tag);
    }

private:
    template <typename Key>
    static int seeIn(QHash<Key, int> &seen, const Key &key, int tag)
    {
        const auto it = seen.constFind(key);
        if (it != seen.constEnd())
            return it.value();
        seen.insert(key, tag);
        return -1;
    }

    QHash<std::uint32_t, int> known_;
    QHash<QString, int> unparsed_;
};

QString twiceText(const QString &address)
{
    const QString normal = Ipv4::normalized(address);
    return QStringLiteral("target given twice: ") + DisplayText::shortened(normal.isEmpty() ? address : normal, 40);
}

} // namespace

bool parseTarget(const QString &text, int defaultPort, BatchTarget *out, QString *why)
{
    QString address = text;
    int port = defaultPort;
    const int colon = int(text.indexOf(QLatin1Char(':')));
    if (text.count(QLatin1Char(':')) > 1) {
        *why = QStringLiteral("not an IPv4 address: ") + quoted(text);
        return false;
    }
    if (colon >= 0) {
        address = text.left(colon);
        const QString portText = text.mid(colon + 1);
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
        bool ok = digits.match(portText).hasMatch();
        port = ok ? portText.toInt(&ok) : 0;
        if (!ok || port < 1 || port > 65535) {
            *why = QStringLiteral("not a TCP port: ") + quoted(portText);
            return false;
        }
    }
    // Each part decimal: "192.168.010.200" is 192.168.10.200, as the person
    // who padded it meant, not the octal reading of the C library.
    std::uint32_t value = 0;
    if (!Ipv4::parse(address, &value)) {
        *why = QStringLiteral("not an IPv4 address: ") + quoted(address);
        return false;
    }
    const QString unusable = Ipv4::unusableReason(value);
    if (!unusable.isEmpty()) {
        *why = unusable;
        return false;
    }
    out->address = Ipv4::format(value);
    out->port = port;
    return true;
}

bool parseTargetLines(const QString &text, const QString &source, int defaultPort, QList<BatchTarget> *out,
                      QString *error)
{
    const QList<QStringView> lines = QStringView(text).split(QLatin1Char('\n'));
    ModulesSeen seen(lines.size());
    // One pass: a '%' in the file's name must not take an argument.
    const auto where = [&source](int line) { return DisplayText::sanitize(source) + QLatin1Char(':') + QString::number(line); };
    for (int i = 0; i < lines.size(); ++i) {
        QStringView line = lines.at(i);
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        // The first whitespace-separated field.
        line = line.trimmed();
        qsizetype end = 0;
        while (end < line.size() && !line.at(end).isSpace())
            ++end;
        const QString field = line.left(end).toString();
        if (field.isEmpty())
            continue;
        BatchTarget target;
        QString why;
        if (!parseTarget(field, defaultPort, &target, &why)) {
            *error = where(i + 1) + QStringLiteral(": ") + why;
            return false;
        }
        if (const int first = seen.see(target.address, i + 1); first > 0) {
            *error = where(i + 1) + QStringLiteral(": ") + twiceText(target.address)
                + QStringLiteral(" (lines %1 and %2)").arg(first).arg(i + 1);
            return false;
        }
        out->append(target);
    }
    return true;
}

bool readTargetsFile(const QString &path, int defaultPort, QList<BatchTarget> *out, QString *error)
{
    const QString shown = DisplayText::sanitize(path);
    // Only a regular file, checked on the open file, so nothing can be
    // swapped in between the check and the read; a FIFO does not hold the
    // open waiting for a writer.
    QFile file;
    qint64 size = 0;
    QString why;
    if (!PlatformFiles::openForReading(file, path, &size, &why)) {
        *error = QStringLiteral("%1: %2").arg(shown, why);
        return false;
    }
    if (size > MaxTargetsFileSize) {
        *error = QStringLiteral("%1: larger than %2 bytes").arg(shown, QString::number(MaxTargetsFileSize));
        return false;
    }
    // Read up to one byte past the cap: a file that grows after it was
    // opened is still refused rather than read without end.
    QByteArray bytes(qsizetype(MaxTargetsFileSize + 1), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            *error = QStringLiteral("%1: %2").arg(shown, file.errorString());
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    file.close();
    if (got > MaxTargetsFileSize) {
        *error = QStringLiteral("%1: larger than %2 bytes").arg(shown, QString::number(MaxTargetsFileSize));
        return false;
    }
    bytes.truncate(got);
    return parseTargetLines(QString::fromUtf8(bytes), path, defaultPort, out, error);
}

bool addTargets(QList<BatchTarget> *list, const QList<BatchTarget> &more, QString *error)
{
    ModulesSeen seen(list->size() + more.size());
    for (const BatchTarget &t : *list)
        seen.see(t.address);
    list->reserve(list->size() + more.size());
    for (const BatchTarget &t : more) {
        if (seen.see(t.address) >= 0) {
            *error = twiceText(t.address);
            return false;
        }
        list->append(t);
    }
    return true;
}

TargetsMerge mergeTargets(const QList<BatchTarget> &listed, const QList<BatchTarget> &more)
{
    ModulesSeen seen(listed.size() + more.size());
    for (const BatchTarget &t : listed)
        seen.see(t.address);
    TargetsMerge merge;
    for (const BatchTarget &t : more) {
        if (seen.see(t.address) >= 0)
            ++merge.known;
        else
            merge.added.append(t);
    }
    return merge;
}
