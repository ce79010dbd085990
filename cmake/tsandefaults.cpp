// Linked into every program that links the core, in a ThreadSanitizer
// build only (src/CMakeLists.txt): a definition in the core library itself
// would lose to the sanitizer runtime's own weak one.

// The thread sanitizer's defaults for every program of ours built with it,
// so that a program started with a bare environment (as the tests start the
// batch tool) behaves as one started with TSAN_OPTIONS; TSAN_OPTIONS still
// overrides them.
// - ignore_noninstrumented_modules: Qt and the system libraries are not
//   instrumented. Their reads and writes are invisible anyway, and what the
//   sanitizer does see of them (their memcpy/new/delete) it cannot order,
//   because it cannot see Qt's locks either. Races are looked for in our
//   code; what our code hands to another thread through Qt is annotated
//   (threadhandover.h).
// - die_after_fork=0: QProcess forks a multi-threaded process; the child only
//   execs.
extern "C" const char *__tsan_default_options()
{
    return "ignore_noninstrumented_modules=1:die_after_fork=0:second_deadlock_stack=1";
}
