#include "core/logcategories.h"

// Warnings and above by default: the program writes none there, and its
// debug lines stay off until QT_LOGGING_RULES asks for them.
Q_LOGGING_CATEGORY(lcXPort, "zp4.xport", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHistory, "zp4.history", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFleet, "zp4.fleet", QtWarningMsg)
