#pragma once

#include <QString>

// The application's version and build number as the platform reports them.
struct VlmPackageInfo {
    QString version;
    QString buildNumber;
};
