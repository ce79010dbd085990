#pragma once
// Diagnostics for the program's developers, apart from the user's log and
// messages. Only debug lines are written to them, and those are off unless
// QT_LOGGING_RULES turns them on, e.g.
//   QT_LOGGING_RULES="zp4.*.debug=true" zp4update --batch ...
// so that nothing reaches a user's console or log by default.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcXPort)   // zp4.xport: datagrams to and from the X-Port
Q_DECLARE_LOGGING_CATEGORY(lcHistory) // zp4.history: the writer's records and its leftover threads
Q_DECLARE_LOGGING_CATEGORY(lcFleet)   // zp4.fleet: a fleet run's modules starting and ending
