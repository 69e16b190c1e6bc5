// Everything a program uses of the crash-report client.
#pragma once

#include <faultline/breadcrumb.h>
#include <faultline/client.h>
#include <faultline/events.h>
#include <faultline/logging.h>
#include <faultline/object.h>
#include <faultline/types.h>
