// The stop-and-go job's configuration, the same record in the desktop
// program and in the service.
#pragma once

#include <cstdint>
#include <string>

namespace daravowrapper::stopngo {

// Bit set of the solution qualities a job leaves out of the averages:
// bit 0 single, bit 1 float, bit 2 fix (the bits of the quality flags).
// Bits 3 to 7 are carried along; no quality flag maps to them.
struct QualityFilter {
    static constexpr int SingleBit = 0;
    static constexpr int FloatBit = 1;
    static constexpr int FixBit = 2;

    uint8_t bits = 0;

    bool excludes(int bit) const { return bit >= 0 && bit < 8 && ((bits >> bit) & 1u) != 0; }
};

struct InputFiles {
    std::string collectedPointsFile;  // UTF-8 path of the points CSV
    std::string solutionFile;         // UTF-8 path of the solution file
};

struct RequiredCsvColumnNames {
    std::string collectionStart;
    std::string collectionEnd;
};

struct PosFilters {
    QualityFilter qualityFilter;
};

struct SngConfig {
    InputFiles inputFiles;
    RequiredCsvColumnNames csvColumnNames;
    PosFilters filters;
};

}  // namespace daravowrapper::stopngo
