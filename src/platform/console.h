#pragma once
// The console the command-line modes write to and are interrupted from:
// the bytes it shows, whether it takes escape codes, and Ctrl+C.

#include <QObject>

#include <cstdio>
#include <functional>

namespace Console {

// Once at the top of main, before anything is printed. Every front end
// writes UTF-8; a Windows console is told so, and takes escape codes from
// then on where it can (virtual terminal processing). A console outlives
// the program, so what was changed of it is put back at exit. Nothing to
// do on POSIX, where the terminal takes the bytes as they are.
void prepare();

// True when `stream` (stdout or stderr) is a terminal that takes the
// escape codes of a progress display (carriage return, erase to the end
// of the line, cursor to a previous line). Otherwise the program writes
// plain lines: a file, a pipe, or a console without escape codes.
bool takesEscapes(std::FILE *stream);

// Ctrl+C, and what means "stop" on each system: SIGINT and SIGTERM on
// POSIX; Ctrl+C, Ctrl+Break and closing the console window (or logging
// off, shutting down) on Windows. While a watcher exists, each of them
// calls `onInterrupt` once, from the event loop of the thread that made
// the watcher. From the first watcher on, these never end the program by
// themselves: with no watcher left they are ignored, and the program ends
// with the status it was about to give (a closed Windows console still
// ends it after the system's grace period). The watcher starts no thread
// and holds nothing once destroyed; it is made as a child of the
// application object, so it ends before main returns. One at a time.
class InterruptWatcher : public QObject {
public:
    explicit InterruptWatcher(std::function<void()> onInterrupt, QObject *parent = nullptr);
    ~InterruptWatcher() override;
    InterruptWatcher(const InterruptWatcher &) = delete;
    InterruptWatcher &operator=(const InterruptWatcher &) = delete;

    // False when the system refused the means to listen (no interrupt
    // reaches `onInterrupt` then; the system's default handling stays).
    bool isListening() const { return listening_; }

private:
    void deliver();

    std::function<void()> onInterrupt_;
    bool listening_ = false;
};

} // namespace Console
