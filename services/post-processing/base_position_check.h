// A base position typed by the user checked against the base file itself:
// the single-point position of the base file's first epochs, from its own
// observations and the job's navigation files. A typed position far from it
// (wrong kind, swapped or zeroed fields) would make every rover position
// wrong by as much, so the job is refused with the distance.
#pragma once

#include "services/job_records/post_processing_config.h"

#include <optional>
#include <string>

namespace services::post {

// Farther than this between the typed base position and the base file's own
// single-point position, the job is refused (a single-point position is good
// to metres; a position on another continent is a typing error).
constexpr double kMaxBaseOffsetMetres = 1.0e6;

// The refusal text when the given base position (latitude/longitude/height
// or ECEF) lies more than kMaxBaseOffsetMetres from the base file's own
// single-point position; no value when it does not, when the job uses no
// given position, or when the base file gives no single-point position (the
// engine then reports the base file itself).
std::optional<std::string> baseTooFarFromItsFile(const daravowrapper::post::PostProcessingConfig& config);

}  // namespace services::post
