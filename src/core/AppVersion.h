#pragma once

#include "core/Version.h"

#include <QString>

// The version as window titles show it: major "." minor "." revision.
inline QString appVersionText()
{
    return QString::number(TOLVAREN_VERSION_MAJOR) + QLatin1Char('.') + QString::number(TOLVAREN_VERSION_MINOR)
        + QLatin1Char('.') + QString::number(TOLVAREN_VERSION_REVISION);
}
