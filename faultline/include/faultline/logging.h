// The logging categories of faultline. Both are named "Faultline"; every
// message of the library goes to sentryImpl().
#pragma once

#include <faultline/export.h>

#include <QLoggingCategory>

FAULTLINE_EXPORT const QLoggingCategory& sentryLogs();
FAULTLINE_EXPORT const QLoggingCategory& sentryImpl();
