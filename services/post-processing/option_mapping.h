// Translation of a post-processing job configuration into the three option
// records of the engine's post-processing driver. The service fixes most
// engine settings to its own defaults; the job chooses the positioning mode,
// filter direction, systems, masks, ambiguity-resolution modes, base
// position, antennas, output format and trace level.
#pragma once

#include <optional>
#include <string>

#include "common/options.h"
#include "services/post-processing/job_config.h"

namespace services::post {

struct EngineOptions {
    auxfileopt_t fileOptions;
    solfmtopt_t solutionOptions;
    procopt_t processingOptions;
};

// The service's processing defaults: the listed settings, every other field
// zero (texts empty).
procopt_t defaultProcessingOptions();
// The service's solution defaults: calendar time with 3 decimals and header
// lines, everything else zero.
solfmtopt_t defaultSolutionOptions();

// The engine options of a job; no value on failure, with the reason in
// `error` ("Failed to fill the processing options: ...", "Failed to fill the
// solution options: ...", "Failed to fill the file options: ..."). Reads the
// first base log's header when the base position comes from it. File-system
// errors of the existence tests other than "not found" raise
// std::filesystem::filesystem_error.
std::optional<EngineOptions> makeEngineOptions(const daravowrapper::post::PostProcessingConfig& config,
                                               std::string& error);

// The first option value that no job can use, as "Invalid option {field}:
// {value} ({rule})"; no value when all are usable. Checked before the engine
// runs: a choice left unset ("none", with the choices in words: a positioning
// mode, filter type, ambiguity resolution, base position kind, solution, time
// or angle format, static output or trace level), a base position that is
// not a number, the earth's centre or off the earth, an
// antenna height that is not a number or beyond 1000 m, an elevation mask
// outside 0-90 degrees, no navigation system, a negative or not-a-number
// processing interval.
std::optional<std::string> invalidOption(const daravowrapper::post::PostProcessingConfig& config);

// The steps of makeEngineOptions; each returns false with its reason in
// `error` and may have changed the record partly.
bool fillProcessingOptions(const daravowrapper::post::PostProcessingConfig& config, procopt_t& options,
                           std::string& error);
bool fillSolutionOptions(const daravowrapper::post::SolutionOptions& solutionOpts, solfmtopt_t& options,
                         std::string& error);
bool fillFileOptions(const daravowrapper::post::AdditionalFiles& additionalFiles, auxfileopt_t& options,
                     std::string& error);
bool fillBasePosition(const daravowrapper::post::PostProcessingConfig& config, procopt_t& options,
                      std::string& error);
void fillAntennas(const daravowrapper::post::PostProcessingConfig& config, procopt_t& options);
void fillSnrMask(const daravowrapper::post::PostProcessingOptions::SnrMask& snrMask, procopt_t& options);

}  // namespace services::post
