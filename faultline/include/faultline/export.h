// Symbol export of libfaultline.so. The library is built with hidden
// visibility; only what carries FAULTLINE_EXPORT is part of its interface.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define FAULTLINE_EXPORT __attribute__((visibility("default")))
#else
#define FAULTLINE_EXPORT
#endif
