#include "childsignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace ChildSignals {

namespace {

int signalFor(Request request)
{
    switch (request) {
    case Request::Interrupt:
        return SIGINT;
    case Request::Terminate:
        return SIGTERM;
    case Request::WriteState:
        return SIGUSR1;
    }
    return SIGTERM;
}

} // namespace

QString name(Request request)
{
    switch (request) {
    case Request::Interrupt:
        return QStringLiteral("SIGINT");
    case Request::Terminate:
        return QStringLiteral("SIGTERM");
    case Request::WriteState:
        return QStringLiteral("SIGUSR1");
    }
    return {};
}

Result send(QProcess &child, Request request, QString *why)
{
    if (child.state() != QProcess::Running) {
        *why = QStringLiteral("the process is not running");
        return Result::Failed;
    }
    if (::kill(pid_t(child.processId()), signalFor(request)) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return Result::Failed;
    }
    return Result::Sent;
}

bool stopCleanly(QProcess &child, int timeoutMs)
{
    if (child.state() == QProcess::NotRunning)
        return true;
    child.terminate();
    if (child.waitForFinished(timeoutMs))
        return true;
    child.kill();
    child.waitForFinished(5000);
    return false;
}

} // namespace ChildSignals
