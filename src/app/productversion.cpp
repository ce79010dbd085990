#include "productversion.h"

#include "buildconfig.h"

QString GetProductVersion()
{
    return QString::fromLatin1(BuildConfig::ProductVersion);
}

void SetTimerResolution()
{
    // Intentionally empty: the scheduler's timer slack is not a per-process
    // period one can request, and every wait runs Qt::PreciseTimer.
}
