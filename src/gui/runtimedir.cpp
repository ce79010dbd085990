/*
 * Passes the call to the platform layer and returns its answer unchanged.
 */
#include "gui/runtimedir.h"

#include "platform/system.h"

QString prepareRuntimeDirectory()
{
    return System::prepareRuntimeDirectory();
}
