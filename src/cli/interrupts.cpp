#include "cli/interrupts.h"

#include "platform/console.h"

bool installInterruptHandler(QObject *context, std::function<void()> onInterrupt)
{
    return (new Console::InterruptWatcher(std::move(onInterrupt), context))->isListening();
}
