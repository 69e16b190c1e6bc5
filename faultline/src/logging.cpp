/*
 * Defines two logging categories under one name, so one filter rule governs both.
 */
#include <faultline/logging.h>

Q_LOGGING_CATEGORY(sentryLogs, "Faultline")
Q_LOGGING_CATEGORY(sentryImpl, "Faultline")
