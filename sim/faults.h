#pragma once
// Fault rules: "at the n-th event of a kind, do this".
#include "devsim.h"
#include <optional>

namespace devsim::detail {

const char *eventKindName(EventKind kind);
const char *faultActionName(FaultAction action);
bool parseEventKind(const QString &name, EventKind *out);
bool parseFaultAction(const QString &name, FaultAction *out);
// One line of a fault file: "<event> <nth> <action> [code=HH] [delay=MS] [repeat]".
bool parseFaultLine(const QString &line, FaultRule *out, QString *error);

class FaultBook {
public:
    void add(const FaultRule &rule);
    void clear() { m_rules.clear(); }
    // Counts one event of this kind for every rule and returns the first rule
    // that fires on it.
    std::optional<FaultRule> hit(EventKind kind);
    bool empty() const { return m_rules.isEmpty(); }

private:
    struct Entry {
        FaultRule rule;
        int seen = 0;
        bool spent = false;
    };
    QList<Entry> m_rules;
};

} // namespace devsim::detail
