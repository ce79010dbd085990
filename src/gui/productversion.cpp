#include "gui/productversion.h"

#include "buildconfig.h"
#include "platform/system.h"

#include <QCoreApplication>

QString productVersion()
{
    return QString::fromLatin1(BuildConfig::ProductVersion);
}

namespace {
System::FineTimerPeriod *g_timerPeriod = nullptr;

void releaseTimerPeriod()
{
    delete g_timerPeriod;
    g_timerPeriod = nullptr;
}
} // namespace

void setTimerResolution()
{
    // Once for the run, however many windows ask; given back as the
    // application object goes.
    if (g_timerPeriod)
        return;
    g_timerPeriod = new System::FineTimerPeriod;
    qAddPostRoutine(releaseTimerPeriod);
}
