// The timing record's field table, the process's default record and the
// reading of "name=ms" overrides.

#include "core/link/moduletiming.h"

#include <QSet>
#include <QStringList>

namespace {

// Parsing, listing and comparison all walk this table. A timing without an entry here could not be
// overridden, would be absent from the list and would be ignored by operator==.
const ModuleTiming::Field kFields[] = {
    {"linkTimeout", &ModuleTiming::linkTimeout},
    {"bootCommandTimeout", &ModuleTiming::bootCommandTimeout},
    {"bootMemoryReadTimeout", &ModuleTiming::bootMemoryReadTimeout},
    {"bootMatchSettle", &ModuleTiming::bootMatchSettle},
    {"bootMatchInterval", &ModuleTiming::bootMatchInterval},
    {"bootUartSwitch", &ModuleTiming::bootUartSwitch},
    {"rwCommandTimeout", &ModuleTiming::rwCommandTimeout},
    {"rwProgModeTimeout", &ModuleTiming::rwProgModeTimeout},
    {"xportReplyTimeout", &ModuleTiming::xportReplyTimeout},
    {"xportJoinPause", &ModuleTiming::xportJoinPause},
    {"xportWritePause", &ModuleTiming::xportWritePause},
    {"xportRestartPause", &ModuleTiming::xportRestartPause},
    {"xportRestartTail", &ModuleTiming::xportRestartTail},
    {"resWaitTime", &ModuleTiming::resWaitTime},
};

constexpr int kMaxMs = 600000; // ten minutes: longer is a typing error

// Built on first use, so the record is ready even when another file's static initialiser asks for
// it.
ModuleTiming &processRecord()
{
    static ModuleTiming record;
    return record;
}

} // namespace

const ModuleTiming::Field *ModuleTiming::fields(std::size_t *count)
{
    if (count)
        *count = sizeof kFields / sizeof kFields[0];
    return kFields;
}

// A record of its own, apart from processRecord(), so setProcessDefault() leaves these values
// alone.
const ModuleTiming &ModuleTiming::production()
{
    static const ModuleTiming record;
    return record;
}

// Returns a copy: a holder keeps its values when the process default is replaced later.
ModuleTiming ModuleTiming::processDefault() { return processRecord(); }

void ModuleTiming::setProcessDefault(const ModuleTiming &timing) { processRecord() = timing; }

// Works on a copy and assigns it only after the last item has passed, so a failure leaves `timing`
// as it was. Items not named keep the values they came in with. An empty text is a failure too,
// because split() yields one empty item, which has no "=".
bool ModuleTiming::applyOverrides(const QString &text, ModuleTiming &timing, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    ModuleTiming result = timing;
    QSet<QString> seen;
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString &item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // Catches both a missing "=" (-1) and an empty name (0).
        if (eq <= 0)
            return fail(QStringLiteral("expected name=ms, got \"%1\"").arg(item));
        const QString name = item.left(eq);
        const QString value = item.mid(eq + 1);
        const Field *field = nullptr;
        for (const Field &f : kFields) {
            if (name == QLatin1String(f.name))
                field = &f;
        }
        if (!field)
            return fail(QStringLiteral("unknown timing \"%1\"").arg(name));
        if (seen.contains(name))
            return fail(QStringLiteral("timing \"%1\" given twice").arg(name));
        seen.insert(name);
        // Digits only: no sign, blank or exponent slips through.
        bool digits = !value.isEmpty() && value.size() <= 6;
        for (const QChar c : value)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // Six digits at most keeps toInt() from overflowing; 999999 gets through here and is then
        // refused by the kMaxMs check.
        const int ms = digits ? value.toInt() : -1;
        if (ms < 0 || ms > kMaxMs)
            return fail(QStringLiteral("bad value \"%1\" for timing \"%2\" (0 to %3 ms)").arg(value, name).arg(kMaxMs));
        result.*(field->member) = ms;
    }
    timing = result;
    return true;
}

// Lists the defaults of a fresh record, not the process default, in the name=ms form that
// applyOverrides() reads.
QString ModuleTiming::fieldList()
{
    const ModuleTiming production;
    QStringList parts;
    for (const Field &f : kFields)
        parts << QStringLiteral("%1=%2").arg(QLatin1String(f.name)).arg(production.*(f.member));
    return parts.join(QLatin1Char(','));
}

bool ModuleTiming::operator==(const ModuleTiming &other) const
{
    for (const Field &f : kFields) {
        if (this->*(f.member) != other.*(f.member))
            return false;
    }
    return true;
}
