#pragma once
// A request from another program that this one write out its state now and
// go on running: the device simulator's flash dump and state file, asked
// for by a test. POSIX sends SIGUSR1. Windows has no signal one program can
// send another, so the process offers a named event, "<prefix>-<pid>"
// (auto-reset, in the session's namespace), that the requester sets.
// staterequest_posix.cpp and staterequest_win.cpp.

#include <QObject>
#include <QString>

#include <functional>

namespace StateRequest {

// While it exists, each request calls `onRequest` once, from the event
// loop of the thread that made the watcher. One at a time.
class Watcher : public QObject {
public:
    Watcher(const QString &eventPrefix, std::function<void()> onRequest, QObject *parent = nullptr);
    ~Watcher() override;
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;

    // False when the system refused the means to listen.
    bool isListening() const { return listening_; }

private:
    std::function<void()> onRequest_;
    [[maybe_unused]] void *event_ = nullptr; // Windows: the event's handle
    bool listening_ = false;
};

} // namespace StateRequest
