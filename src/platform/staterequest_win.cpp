// The state request as a named event (see staterequest.h).

#include "platform/staterequest.h"

#include <QCoreApplication>
#include <QWinEventNotifier>

#include <windows.h>

namespace StateRequest {

Watcher::Watcher(const QString &eventPrefix, std::function<void()> onRequest, QObject *parent)
    : QObject(parent), onRequest_(std::move(onRequest))
{
    const QString name = QStringLiteral("%1-%2").arg(eventPrefix).arg(::GetCurrentProcessId());
    const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, reinterpret_cast<const wchar_t *>(name.utf16()));
    if (!event)
        return;
    event_ = event;
    // The notifier fires once the event is set; the event resets itself
    // as the wait ends, and the notifier waits again.
    auto *notifier = new QWinEventNotifier(event, this);
    QObject::connect(notifier, &QWinEventNotifier::activated, this, [this] {
        if (onRequest_)
            onRequest_();
    });
    listening_ = true;
}

Watcher::~Watcher()
{
    // The notifier (a child) stops waiting before the handle goes.
    qDeleteAll(children());
    if (event_)
        ::CloseHandle(static_cast<HANDLE>(event_));
}

} // namespace StateRequest
