#pragma once
// Short pauses for runs against a simulator at time-scale 0: it has no
// restart windows, so a long pause could not be caught short there anyway
// and would only cost time. The time-outs stay as in production, so what
// fails by a time-out fails as it would for a user. The one end-to-end run
// at time-scale 1 keeps production timing (tst_batch.cpp).

#include "core/link/moduletiming.h"

#include <QString>
#include <QStringList>

inline ModuleTiming ShortTiming()
{
    ModuleTiming t;
    // Pauses that are also windows keep room for a simulator that a loaded
    // machine (sanitizers, parallel tests) runs late: the bit-rate matching
    // sends its zeros one interval apart and gives up after 30 of them, the
    // device switches its UART after the new bit rate's acknowledgement, and
    // the simulated X-Port restarts its serial side from its event loop.
    t.bootMatchSettle = 5;
    t.bootMatchInterval = ModuleTiming().bootMatchInterval;
    t.bootUartSwitch = 20;
    t.xportJoinPause = 2;
    t.xportWritePause = 2;
    t.xportRestartPause = 100;
    t.xportRestartTail = 2;
    t.resWaitTime = 20;
    return t;
}

// Short pauses, and a short link time-out for a port or an address where
// nothing answers: the program tries to connect until its time-out, whose
// length changes nothing but the time such a test takes.
inline ModuleTiming ShortTimingToADeadPort()
{
    ModuleTiming t = ShortTiming();
    t.linkTimeout = 1000;
    return t;
}

// Short pauses and short time-outs for a run where nothing answers at all:
// no X-Port at the address, so neither a datagram nor a connection ever
// comes back, and every wait is for what never comes.
inline ModuleTiming ShortTimingToNothing()
{
    ModuleTiming t = ShortTiming();
    t.linkTimeout = 250;
    t.xportReplyTimeout = 100;
    return t;
}

// `t` with a short wait for the module's R/W replies, for a run whose module
// never answers in that protocol (it waits in its boot program, or talks at
// a speed the search does not try), while the X-Port still does: the
// X-Port's exchange, the connection and the program-mode command keep
// their time-outs.
inline ModuleTiming WithoutRwAnswers(ModuleTiming t)
{
    t.rwCommandTimeout = 100;
    return t;
}

// A record as the program's --timing value: the fields that differ from
// production.
inline QString TimingOption(const ModuleTiming &timing)
{
    const ModuleTiming production;
    std::size_t count = 0;
    const ModuleTiming::Field *fields = ModuleTiming::fields(&count);
    QStringList items;
    for (std::size_t i = 0; i < count; ++i)
        if (timing.*(fields[i].member) != production.*(fields[i].member))
            items << QStringLiteral("%1=%2").arg(QLatin1String(fields[i].name)).arg(timing.*(fields[i].member));
    return items.join(QLatin1Char(','));
}

// The short record as the program's --timing value.
inline QString ShortTimingOption() { return TimingOption(ShortTiming()); }

// For tests whose module contexts are made out of their reach (sessions,
// the main window): every context made after this starts short.
inline void UseShortTiming() { ModuleTiming::setProcessDefault(ShortTiming()); }
