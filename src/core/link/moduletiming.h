#pragma once
// ModuleTiming: every pause and time-out of one module's conversation, in
// milliseconds, as one record. The defaults are the production values; the
// module context holds one record and the protocols, the X-Port speed
// change, the search and the update sequence read theirs from it.
//
// A process may replace the record new module contexts start from
// (setProcessDefault) before it makes any: the program's diagnostic
// --timing option, and tests against a simulator that has no restart
// windows to honour, do so.

#include <QString>
#include <cstddef>

struct ModuleTiming {
    // The TCP connection to the X-Port: connect and disconnect.
    int linkTimeout = 10000;

    // Boot-mode protocol.
    int bootCommandTimeout = 1000;    // acknowledgements, responses, status bytes, erasure
    int bootMemoryReadTimeout = 3000; // a memory read's long response
    int bootMatchSettle = 100;        // before bit-rate matching, and after it failed
    int bootMatchInterval = 50;       // between two 0x00 bytes of the matching
    int bootUartSwitch = 100;         // the device's UART change after the new bit rate reply

    // R/W protocol.
    int rwCommandTimeout = 1000;
    int rwProgModeTimeout = 1500;

    // X-Port UDP configuration exchange (speed change).
    int xportReplyTimeout = 1000;
    int xportJoinPause = 200;   // after joining the endpoint, before the first datagram
    int xportWritePause = 100;  // between the setup reply and the write
    // The X-Port restarts its serial side after a write: 1,000 ms after an
    // acknowledged write, and the tail after every exchange (an unseen
    // acknowledgement may still have restarted it).
    int xportRestartPause = 1000;
    int xportRestartTail = 200;

    // The update sequence: after program mode and after the restart into
    // the firmware. Follows the user's setting of the same name.
    int resWaitTime = 1000;

    // One row per field, for the --timing option and for tests that go
    // through all of them.
    struct Field {
        const char *name;
        int ModuleTiming::*member;
    };
    static const Field *fields(std::size_t *count);

    // The production values, for parts made without a context.
    static const ModuleTiming &production();
    // Production values unless the process chose others.
    static ModuleTiming processDefault();
    // Not thread-safe: call before any module context is made.
    static void setProcessDefault(const ModuleTiming &timing);

    // "name=ms,name=ms,...": sets the named fields of `timing`. False with
    // `error` set for an unknown name, a repeated name or a value that is
    // not a whole number from 0 to 600000.
    static bool applyOverrides(const QString &text, ModuleTiming &timing, QString *error);
    // Every field and its production value, for the usage text.
    static QString fieldList();

    bool operator==(const ModuleTiming &other) const;
    bool operator!=(const ModuleTiming &other) const { return !(*this == other); }
};
