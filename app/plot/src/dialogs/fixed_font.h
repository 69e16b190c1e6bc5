// The fixed-pitch font of the text views whose columns must line up (the
// stream monitors, the text viewer).
#pragma once

#include <QFont>

// True when the digits, the hex letters, the blank and the narrowest and
// widest Latin letters of `font`, as it resolves on this machine, all advance
// by the same width.
bool hasEqualAdvances(const QFont& font);

// The system's fixed font where it resolves to equal advances, else the
// program's own Roboto Mono (the font sets of some machines answer a
// "monospace" request with a proportional face).
QFont fixedPitchFont();

// `font` as chosen, unless its family is missing here and the face put in its
// place is not fixed-pitch: then the fixed-pitch font at the chosen size.
QFont fixedPitchOr(const QFont& font);
