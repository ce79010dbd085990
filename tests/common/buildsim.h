#pragma once
// The simulated module as this build expects it: the program-mode guard
// digits and the two ID codes come from the build settings (buildconfig.h)
// and are handed to the device simulator as configuration, so a build with
// other values still meets a module that knows them. Nothing of the
// program's protocol code goes with them.

#include "buildconfig.h"
#include "devsim.h"

#include <QStringList>

inline QByteArray buildIdCode(const std::uint8_t (&code)[16])
{
    return QByteArray(reinterpret_cast<const char *>(code), 16);
}

// A simulator configuration (defaults, or the one given) with this build's
// guard digits and ID codes.
inline devsim::SimConfig moduleForThisBuild(devsim::SimConfig config = {})
{
    config.progGuard = QByteArray(BuildConfig::ProgGuard);
    config.idCodeA = buildIdCode(BuildConfig::IdCodeA);
    config.idCodeB = buildIdCode(BuildConfig::IdCodeB);
    return config;
}

// The same for the zp4-devsim executable.
inline QStringList moduleArgumentsForThisBuild()
{
    return {QStringLiteral("--prog-guard"), QString::fromLatin1(BuildConfig::ProgGuard),
            QStringLiteral("--id-code-a"), QString::fromLatin1(buildIdCode(BuildConfig::IdCodeA).toHex()),
            QStringLiteral("--id-code-b"), QString::fromLatin1(buildIdCode(BuildConfig::IdCodeB).toHex())};
}
