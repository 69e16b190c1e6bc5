// Relative jobs (kinematic, static) that cannot do what they are asked:
// the base observations are missing or share no time with the rover's
// (refused before the engine runs), or the run gave no epoch a relative
// solution (refused after it, with the first cause found, instead of a
// solution file of single-point positions presented as the result); and
// the note of a job whose base covers only part of the rover's time.
// Single-point jobs pass every check unchanged.
#pragma once

#include <optional>
#include <string>

#include "services/job_records/post_processing_config.h"

namespace services::post {

// Base records up to this long before a rover epoch still serve it: the
// largest age of differential the service gives the engine (s).
constexpr double kMaxBaseAgeSeconds = 60.0;

// Beyond this distance between base and rover a run without any relative
// solution is put down to the distance (m): broadcast ionosphere and
// troposphere corrections cancel between receivers tens of kilometres
// apart, not across a continent.
constexpr double kFarBaseMetres = 500.0e3;

// The refusal before the run: no base file, or base observations that share
// no time with the rover's (within the job's log duration, when it sets
// one), naming both time spans. No value for a single-point job, for files
// whose spans cannot be read (the engine reports those) and when the spans
// meet.
std::optional<std::string> relativeInputsProblem(const daravowrapper::post::PostProcessingConfig& config);

// After a run that ended well: the error when a relative job's solution file
// holds no fixed or float epoch, with the first cause found (no common time,
// no common satellite, a base too far); no value otherwise.
std::optional<std::string> noRelativeSolution(const daravowrapper::post::PostProcessingConfig& config,
                                              const std::string& solutionFile);

// After a run with relative solutions: the note of a job whose base
// observations cover only part of the rover's time within the job's log
// duration, naming both spans and how many rover epochs had no base
// observations (single-point positions in the solution, or, for a static
// job's one solution, rover epochs left out of it):
// "The base observations cover only part of the rover's time: rover
// 2007-11-20 18:49:02 - 19:19:10, base 2007-11-20 18:55:00 - 19:05:00;
// 1202 of 1809 rover epochs have no base observations and are single-point
// positions". No value when the base covers every rover epoch, and for
// single-point jobs.
std::optional<std::string> partialBaseNote(const daravowrapper::post::PostProcessingConfig& config,
                                           const std::string& solutionFile);

}  // namespace services::post
