#include "gui/runtimedir.h"

#include "platform/system.h"

QString PrepareRuntimeDirectory()
{
    return System::prepareRuntimeDirectory();
}
