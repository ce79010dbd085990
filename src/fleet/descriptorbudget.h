#pragma once
// The file descriptors a fleet run may spend. A module's session takes some
// while it runs (its thread's wake-up descriptor, the TCP connection, the
// identity query's socket, its log, with room to spare), and some are kept
// free for the process itself (the shared UDP endpoint and its thread, the
// report at the end). A thread whose event loop cannot get its descriptor
// ends the process, so a module starts only when its share is free. Where
// the system sets no such limit (Windows), --jobs alone bounds them.

#include <QString>

namespace DescriptorBudget {

constexpr int kPerModule = 8;
constexpr int kReserved = 16;

// Whether one more module's session fits in the descriptors left now.
bool roomForModule();

// The advice of a module that was not contacted because no descriptors
// were left for its session.
QString noDescriptorsAdvice();

} // namespace DescriptorBudget
