// Data of the plot window's benchmarks, written once into a private
// temporary folder removed at exit.
#pragma once
#include <string>

namespace plotbench {

// The shared test data folder (VEXAL_TEST_DATA when set).
std::string data_folder();

// The private folder, empty when it cannot be made.
const std::string& folder();

// A day of 30 s multi-GNSS observations, built from the Rosalia reference
// receiver's hour (2025-01-01 00:00-01:00) thinned to 30 s and repeated 24
// times an hour apart, its navigation data moved alike (the orbits keep
// their earth-fixed geometry), written with the RINEX writers: the path of
// the observation file (its navigation file lies beside it as
// rosr0010.25p), empty on failure.
std::string observationDay();

}  // namespace plotbench
