// Test inputs of the stop-and-go job: solution files written by the engine's
// own solution writer from synthesized epochs, points tables, and a reader of
// the written table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/gnsstime.h"

namespace stopngo_testing {

struct FixtureEpoch {
    gnsstime_t time;         // GPS time
    double latitude;         // degrees
    double longitude;        // degrees
    double height;           // ellipsoidal, m
    uint8_t status;          // engine solution status (1 fix, 2 float, 5 single, ...)
    double sdEast, sdNorth, sdUp;  // m
};

// GPS time of a calendar date and time.
gnsstime_t gpst(int year, int month, int day, int hour, int minute, double second);

// Writes the epochs as an LLH solution file (header, legend and one line per
// epoch, times in GPST with 3 decimals). False when the file cannot be
// written.
bool writeSolutionFile(const std::string& path, const std::vector<FixtureEpoch>& epochs);

// Writes the rows (each a list of cells, the first the header) joined by ","
// and ended by `lineEnd`.
void writeTable(const std::string& path, const std::vector<std::vector<std::string>>& rows,
                const std::string& lineEnd = "\n");

// Splits a written table (no quoted cells) into rows of cells; CR before LF
// is dropped.
std::vector<std::vector<std::string>> readTable(const std::string& path);

}  // namespace stopngo_testing
