/*
 * Reads fault rules from text and decides, event by event, which of them fires. The two name
 * tables work in both directions: they give the printable name of a kind or action, and they find
 * the value for a name typed in any letter case. parseFaultLine builds one FaultRule from a line
 * of words, FaultBook::add stores it with a counter of its own, and FaultBook::hit moves those
 * counters on whenever an event is reported.
 */
#include "faults.h"
#include <QRegularExpression>

namespace devsim::detail {

namespace {
struct EventName {
    EventKind kind;
    const char *name;
};
// An event kind without a row here prints as "?" and cannot be named in a rule, so a new EventKind
// needs its row.
const EventName kEvents[] = {
    {EventKind::TcpConnect, "TcpConnect"},
    {EventKind::UdpQuery, "UdpQuery"},
    {EventKind::UdpWrite, "UdpWrite"},
    {EventKind::RwOperationMode, "RwOperationMode"},
    {EventKind::RwRomVersion, "RwRomVersion"},
    {EventKind::RwModelName, "RwModelName"},
    {EventKind::RwProgMode, "RwProgMode"},
    {EventKind::RwEeprom, "RwEeprom"},
    {EventKind::BitRateMatch, "BitRateMatch"},
    {EventKind::BootDeviceSelect, "BootDeviceSelect"},
    {EventKind::BootClockMode, "BootClockMode"},
    {EventKind::BootNewBitRate, "BootNewBitRate"},
    {EventKind::BootConfirm, "BootConfirm"},
    {EventKind::BootStateTransition, "BootStateTransition"},
    {EventKind::BootIdCode, "BootIdCode"},
    {EventKind::BootBlankCheck, "BootBlankCheck"},
    {EventKind::BootSelectErase, "BootSelectErase"},
    {EventKind::BootEraseBlock, "BootEraseBlock"},
    {EventKind::BootSelectProgram, "BootSelectProgram"},
    {EventKind::BootProgram, "BootProgram"},
    {EventKind::BootMemoryRead, "BootMemoryRead"},
    {EventKind::BootInquiry, "BootInquiry"},
    {EventKind::BootCrc, "BootCrc"},
    {EventKind::BootRestart, "BootRestart"},
    {EventKind::BootOther, "BootOther"},
};
struct ActionName {
    FaultAction action;
    const char *name;
};
const ActionName kActions[] = {
    {FaultAction::CloseConnection, "CloseConnection"},
    {FaultAction::Silent, "Silent"},
    {FaultAction::ErrorReply, "ErrorReply"},
    {FaultAction::CorruptByte, "CorruptByte"},
    {FaultAction::Delay, "Delay"},
    {FaultAction::PowerCycle, "PowerCycle"},
    {FaultAction::UdpSilent, "UdpSilent"},
    {FaultAction::UdpLate, "UdpLate"},
    {FaultAction::UdpForeign, "UdpForeign"},
    {FaultAction::UdpForged, "UdpForged"},
    {FaultAction::KeepOldData, "KeepOldData"},
};
} // namespace

const char *eventKindName(EventKind kind)
{
    for (const EventName &e : kEvents)
        if (e.kind == kind)
            return e.name;
    return "?";
}

const char *faultActionName(FaultAction action)
{
    for (const ActionName &a : kActions)
        if (a.action == action)
            return a.name;
    return "?";
}

// Writes *out on a match alone; for an unknown name it keeps the value the caller put there.
bool parseEventKind(const QString &name, EventKind *out)
{
    for (const EventName &e : kEvents)
        if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0) {
            *out = e.kind;
            return true;
        }
    return false;
}

bool parseFaultAction(const QString &name, FaultAction *out)
{
    for (const ActionName &a : kActions)
        if (name.compare(QLatin1String(a.name), Qt::CaseInsensitive) == 0) {
            *out = a.action;
            return true;
        }
    return false;
}

bool parseFaultLine(const QString &line, FaultRule *out, QString *error)
{
    const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Returns false so that each check can end with "return fail(...)". A caller not interested in
    // the reason may pass a null error.
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (words.size() < 3)
        return fail(QStringLiteral("expected \"<event> <nth> <action>\""));
    // The rule is built in a local and copied out at the very end, so a line refused halfway
    // leaves *out as it was.
    FaultRule r;
    if (!parseEventKind(words[0], &r.event))
        return fail(QStringLiteral("unknown event \"%1\"").arg(words[0]));
    bool ok = false;
    r.nth = words[1].toInt(&ok);
    if (!ok || r.nth < 1)
        return fail(QStringLiteral("bad count \"%1\"").arg(words[1]));
    if (!parseFaultAction(words[2], &r.action))
        return fail(QStringLiteral("unknown action \"%1\"").arg(words[2]));
    // Set before the options are read, so that a code= word can still replace it: "RwEeprom 1
    // CorruptByte" gets code 0x01, and with "code=80" added it gets 0x80.
    if (r.action == FaultAction::CorruptByte)
        r.code = 0x01;
    for (int i = 3; i < words.size(); ++i) {
        const QString &w = words[i];
        if (w.compare(QLatin1String("repeat"), Qt::CaseInsensitive) == 0) {
            r.repeat = true;
        } else if (w.startsWith(QLatin1String("code="), Qt::CaseInsensitive)) {
            // Hexadecimal: "code=1F" gives 31. "code=100" is 256 and is refused here; the cast
            // below would otherwise cut it to 0.
            const uint v = w.mid(5).toUInt(&ok, 16);
            if (!ok || v > 0xFF)
                return fail(QStringLiteral("bad code \"%1\"").arg(w));
            r.code = std::uint8_t(v);
        } else if (w.startsWith(QLatin1String("delay="), Qt::CaseInsensitive)) {
            r.delayMs = w.mid(6).toInt(&ok);
            if (!ok || r.delayMs < 0)
                return fail(QStringLiteral("bad delay \"%1\"").arg(w));
        } else {
            return fail(QStringLiteral("unknown option \"%1\"").arg(w));
        }
    }
    *out = r;
    return true;
}

void FaultBook::add(const FaultRule &rule)
{
    Entry e;
    e.rule = rule;
    // For rules that did not come through parseFaultLine. hit counts before it compares, so a
    // one-time rule with nth 0 would find seen at 1 already and could not fire; raised to 1 it
    // fires on the first event.
    if (e.rule.nth < 1)
        e.rule.nth = 1;
    m_rules.append(e);
}

std::optional<FaultRule> FaultBook::hit(EventKind kind)
{
    std::optional<FaultRule> fired;
    for (Entry &e : m_rules) {
        if (e.rule.event != kind || e.spent)
            continue;
        // Counted even when an earlier rule has already fired on this event, so that each rule's
        // n-th event is independent of the other rules.
        ++e.seen;
        // With nth 3, a repeating rule fires on the third event and on each one after it, a
        // one-time rule on the third alone.
        const bool fires = e.rule.repeat ? e.seen >= e.rule.nth : e.seen == e.rule.nth;
        if (!fires)
            continue;
        if (!e.rule.repeat)
            e.spent = true;
        // The earliest added rule wins, but the loop goes on. If two one-time rules both reach
        // their count on this event, the second is marked spent as well and its action is lost,
        // not put off to the next event.
        if (!fired)
            fired = e.rule;
    }
    return fired;
}

} // namespace devsim::detail
