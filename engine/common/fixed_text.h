// Fixed-point text of a double, exactly as printf's "%W.Pf" and "%0W.Pf"
// write it, without printf's per-call cost (the solution writers format a
// dozen numbers per line).
#pragma once

#include <cstddef>

// Writes v as "%*.*f" (zero_pad: "%0*.*f") with `width` and `prec` would,
// terminated, into dst of `capacity` bytes; returns the length, or -1 when
// it does not fit (nothing usable written then). The digits are those of
// the exact binary value rounded half to even, as the C library does;
// values it does not convert itself (not finite, 2^53 or more, a precision
// over 17) go through snprintf.
int format_fixed(char* dst, size_t capacity, double v, int width, int prec, bool zero_pad = false);
