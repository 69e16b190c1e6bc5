#include "services/post-processing/relative_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "common/observations.h"
#include "common/satellites.h"
#include "rinex/rinex_driver.h"
#include "services/post-processing/post_processor.h"
#include "services/results/rinex_header_reader.h"
#include "services/results/rinex_time_span.h"
#include "services/results/solution_epochs.h"
#include "solution/solution_in.h"

namespace services::post {

namespace {

using daravowrapper::ObservationTimeSpan;
using daravowrapper::post::PostProcessingConfig;
using daravowrapper::post::RoverSettings;

constexpr int64_t kNanoseconds = 1000000000;
// Rover epochs looked at for satellites in common with the base: enough to
// cover a long file evenly.
constexpr size_t kSampleEpochs = 300;
// Records of one receiver this close in time belong to one epoch (s), as the
// engine's epoch iterators take them.
constexpr double kEpochTolerance = 0.025;

bool isRelative(const PostProcessingConfig& config) {
    return config.roverSettings.posMode == RoverSettings::PositioningMode::Kinematic ||
           config.roverSettings.posMode == RoverSettings::PositioningMode::Static;
}

// "2007-11-20 18:50:25" of nanoseconds since 1970 in the files' time scale.
std::string timeText(int64_t nanoseconds) {
    const std::time_t seconds = static_cast<std::time_t>(nanoseconds / kNanoseconds);
    std::tm calendar{};
    gmtime_r(&seconds, &calendar);
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", calendar.tm_year + 1900, calendar.tm_mon + 1,
                       calendar.tm_mday, calendar.tm_hour, calendar.tm_min, calendar.tm_sec);
}

// "2007-11-20 18:50:25 - 19:19:10", the date given once when both ends share it.
std::string spanText(const ObservationTimeSpan& span) {
    const std::string first = timeText(span.first), last = timeText(span.second);
    return first + " - " + (first.compare(0, 10, last, 0, 10) == 0 ? last.substr(11) : last);
}

// The span the header states (TIME OF FIRST OBS and TIME OF LAST OBS).
std::optional<ObservationTimeSpan> headerSpan(const std::string& path) {
    daravowrapper::RinexHeaderReader reader;
    if (!reader || !readrnxheader(path.c_str(), reader.get())) return std::nullopt;
    const obsset_t& obs = reader.get()->obs;
    if (obs.first_time.time == 0 || obs.last_time.time == 0) return std::nullopt;
    return ObservationTimeSpan{daravowrapper::toUnixNanoseconds(obs.first_time),
                               daravowrapper::toUnixNanoseconds(obs.last_time)};
}

// From the first to the last observation of all the files: the header's
// span when `headerOnly` and the header states one, else the epochs read.
std::optional<ObservationTimeSpan> filesSpan(const std::vector<std::string>& paths, bool headerOnly) {
    std::optional<ObservationTimeSpan> all;
    for (const std::string& path : paths) {
        std::optional<ObservationTimeSpan> span = headerOnly ? headerSpan(path) : std::nullopt;
        if (!span) span = daravowrapper::readRinexTimeSpan(path);
        if (!span) return std::nullopt;
        if (!all) {
            all = span;
        } else {
            all->first = std::min(all->first, span->first);
            all->second = std::max(all->second, span->second);
        }
    }
    return all;
}

// The rover epochs that a base record can serve, within the job's log
// duration (a base record serves rover epochs up to kMaxBaseAgeSeconds
// after it).
bool share(const ObservationTimeSpan& rover, const ObservationTimeSpan& base, const PostProcessingConfig& config,
           bool withCrop) {
    int64_t from = std::max(rover.first, base.first);
    int64_t to = std::min(rover.second, base.second + static_cast<int64_t>(kMaxBaseAgeSeconds) * kNanoseconds);
    if (withCrop && config.logCropOpts.startTime != 0) from = std::max(from, config.logCropOpts.startTime);
    if (withCrop && config.logCropOpts.endTime != 0) to = std::min(to, config.logCropOpts.endTime);
    return from <= to;
}

std::string cropText(const PostProcessingConfig& config) {
    const auto& crop = config.logCropOpts;
    if (crop.startTime != 0 && crop.endTime != 0) return spanText({crop.startTime, crop.endTime});
    if (crop.startTime != 0) return "from " + timeText(crop.startTime);
    return "until " + timeText(crop.endTime);
}

// Why the spans do not meet; no value when they do.
std::optional<std::string> noCommonTime(const ObservationTimeSpan& rover, const ObservationTimeSpan& base,
                                        const PostProcessingConfig& config) {
    if (!share(rover, base, config, false)) {
        return fmt::format("the base observations share no time with the rover's: rover {}, base {}",
                           spanText(rover), spanText(base));
    }
    if (!share(rover, base, config, true)) {
        return fmt::format("the base observations share no time with the rover's within the log duration ({}): "
                           "rover {}, base {}",
                           cropText(config), spanText(rover), spanText(base));
    }
    return std::nullopt;
}

std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// ------------------------------------------------ after the run

struct Epoch {
    gnsstime_t time;
    std::vector<int> satellites;  // of the selected systems, ascending
};

struct Observations {
    obsset_t set{};
    ~Observations() { free_obsset(&set); }
};

// The epochs of receiver `rcv` of a time-sorted observation set.
std::vector<Epoch> epochsOf(const obsset_t& obs, int rcv, int systems) {
    std::vector<Epoch> epochs;
    for (int i = 0; i < obs.n; ++i) {
        const satobs_t& o = obs.data[i];
        if (o.rcv != rcv) continue;
        if (epochs.empty() || gnsstime_diff(o.time, epochs.back().time) > kEpochTolerance)
            epochs.push_back(Epoch{o.time, {}});
        if (sat_to_system(o.sat, nullptr) & systems) epochs.back().satellites.push_back(o.sat);
    }
    for (Epoch& epoch : epochs) std::sort(epoch.satellites.begin(), epoch.satellites.end());
    return epochs;
}

// The most satellites rover and base observe together at a sample of the
// rover epochs, each paired with the latest base epoch that can serve it.
int mostCommonSatellites(const PostProcessingConfig& config) {
    auto data = std::make_unique<Observations>();
    const gnsstime_t start = daravowrapper::post::toEngineTime(config.logCropOpts.startTime);
    const gnsstime_t end = daravowrapper::post::toEngineTime(config.logCropOpts.endTime);
    readrnxt(config.inputFiles.roverLogFile.c_str(), 1, start, end, 0.0, "", &data->set, nullptr, nullptr);
    for (const std::string& base : config.inputFiles.baseLogFiles)
        readrnxt(base.c_str(), 2, start, end, 0.0, "", &data->set, nullptr, nullptr);
    if (sortobs(&data->set) < 0) return 0;
    const int systems = config.postProcOpts.navSystems;
    const std::vector<Epoch> rover = epochsOf(data->set, 1, systems);
    const std::vector<Epoch> base = epochsOf(data->set, 2, systems);
    int most = 0;
    const size_t step = std::max<size_t>(1, rover.size() / kSampleEpochs);
    for (size_t k = 0; k < rover.size(); k += step) {
        const gnsstime_t t = rover[k].time;
        // The latest base epoch not after the rover's.
        const auto after = std::upper_bound(base.begin(), base.end(), t, [](const gnsstime_t& time, const Epoch& e) {
            return gnsstime_diff(e.time, time) > kEpochTolerance;
        });
        if (after == base.begin()) continue;
        const Epoch& serving = *(after - 1);
        if (gnsstime_diff(t, serving.time) > kMaxBaseAgeSeconds) continue;
        std::vector<int> common;
        std::set_intersection(rover[k].satellites.begin(), rover[k].satellites.end(), serving.satellites.begin(),
                              serving.satellites.end(), std::back_inserter(common));
        most = std::max(most, static_cast<int>(common.size()));
    }
    return most;
}

// The solutions of the file: how many are relative (fixed, float, DGPS),
// the mean of the single-point ones (ECEF) and the base position of its
// header.
struct SolutionSummary {
    int relative = 0;
    int single = 0;
    double singleSum[3] = {0, 0, 0};
    double base[3] = {0, 0, 0};
};

SolutionSummary summarise(const std::string& path) {
    SolutionSummary summary;
    solsink_t sink;
    sink.context = &summary;
    sink.add = [](void* context, const solrec_t* sol) {
        auto* s = static_cast<SolutionSummary*>(context);
        if (sol->status == SOLQ_FIX || sol->status == SOLQ_FLOAT || sol->status == SOLQ_DGPS) {
            s->relative++;
        } else if (sol->status == SOLQ_SINGLE && sol->type == SOLCOORD_ECEF) {
            s->single++;
            for (int i = 0; i < 3; ++i) s->singleSum[i] += sol->pos_vel[i];
        }
        return 1;
    };
    sink.count = [](const void* context) {
        const auto* s = static_cast<const SolutionSummary*>(context);
        return s->relative + s->single;
    };
    const char* files[] = {path.c_str()};
    readsolt_each(files, 1, {}, {}, 0.0, 0, &sink, summary.base);
    return summary;
}

// The first cause found of a run without relative solution.
std::string relativeFailureCause(const PostProcessingConfig& config, const SolutionSummary& summary) {
    const std::optional<ObservationTimeSpan> rover = filesSpan({config.inputFiles.roverLogFile}, false);
    const std::optional<ObservationTimeSpan> base = filesSpan(config.inputFiles.baseLogFiles, false);
    if (rover && base) {
        if (std::optional<std::string> cause = noCommonTime(*rover, *base, config)) return *cause;
    }
    const int common = mostCommonSatellites(config);
    if (common < 2) {
        // Double differences need two satellites that both receivers observe.
        return common == 0 ? "rover and base observe no satellite in common"
                           : "rover and base observe at most one satellite in common at any epoch";
    }
    const double baseNorm = std::sqrt(summary.base[0] * summary.base[0] + summary.base[1] * summary.base[1] +
                                      summary.base[2] * summary.base[2]);
    if (summary.single > 0 && baseNorm > 0.0) {
        double distance = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double d = summary.singleSum[i] / summary.single - summary.base[i];
            distance += d * d;
        }
        distance = std::sqrt(distance);
        if (distance > kFarBaseMetres) {
            return fmt::format("the base is {:.1f} km from the rover, too far for relative positioning with broadcast "
                               "ionosphere and troposphere corrections",
                               distance / 1000.0);
        }
    }
    return "every epoch was solved as a single point";
}

// ------------------------------------------------ partial base

struct EpochCount {
    int total = 0;
    int uncovered = 0;  // no base record could serve them
};

// Whether a rover epoch at `t` (ns) lies outside the base's coverage: more
// than kMaxBaseAgeSeconds before its first record or after its last (the
// engine pairs a rover epoch with base records of either side).
bool uncoveredAt(int64_t t, const ObservationTimeSpan& base) {
    const int64_t age = static_cast<int64_t>(kMaxBaseAgeSeconds) * kNanoseconds;
    return t < base.first - age || t > base.second + age;
}

// The single-point solutions of the file outside the base's coverage, of
// all its solutions.
EpochCount uncoveredSolutions(const std::string& path, const ObservationTimeSpan& base) {
    struct Context {
        EpochCount count;
        const ObservationTimeSpan* base;
    } context{{}, &base};
    solsink_t sink;
    sink.context = &context;
    sink.add = [](void* c, const solrec_t* sol) {
        auto* ctx = static_cast<Context*>(c);
        ctx->count.total++;
        if (sol->status == SOLQ_SINGLE && uncoveredAt(daravowrapper::toUnixNanoseconds(sol->time), *ctx->base))
            ctx->count.uncovered++;
        return 1;
    };
    sink.count = [](const void* c) { return static_cast<const Context*>(c)->count.total; };
    const char* files[] = {path.c_str()};
    readsolt_each(files, 1, {}, {}, 0.0, 0, &sink, nullptr);
    return context.count;
}

// The rover's observation epochs within the job's log duration outside the
// base's coverage, of all of them.
EpochCount uncoveredRoverEpochs(const PostProcessingConfig& config, const ObservationTimeSpan& base) {
    auto data = std::make_unique<Observations>();
    const gnsstime_t start = daravowrapper::post::toEngineTime(config.logCropOpts.startTime);
    const gnsstime_t end = daravowrapper::post::toEngineTime(config.logCropOpts.endTime);
    readrnxt(config.inputFiles.roverLogFile.c_str(), 1, start, end, config.logCropOpts.timeInterval, "", &data->set,
             nullptr, nullptr);
    EpochCount count;
    if (sortobs(&data->set) < 0) return count;
    for (const Epoch& epoch : epochsOf(data->set, 1, SYS_ALL)) {
        count.total++;
        if (uncoveredAt(daravowrapper::toUnixNanoseconds(epoch.time), base)) count.uncovered++;
    }
    return count;
}

// The rover's span within the job's log duration.
ObservationTimeSpan cropped(ObservationTimeSpan span, const PostProcessingConfig& config) {
    if (config.logCropOpts.startTime != 0) span.first = std::max(span.first, config.logCropOpts.startTime);
    if (config.logCropOpts.endTime != 0) span.second = std::min(span.second, config.logCropOpts.endTime);
    return span;
}

bool covers(const ObservationTimeSpan& base, const ObservationTimeSpan& rover) {
    return !uncoveredAt(rover.first, base) && !uncoveredAt(rover.second, base);
}

}  // namespace

std::optional<std::string> relativeInputsProblem(const PostProcessingConfig& config) {
    if (!isRelative(config)) return std::nullopt;
    if (config.inputFiles.baseLogFiles.empty()) {
        return std::string("No base observation file: a kinematic or static job needs the base station's "
                           "observations recorded at the same time as the rover's; give the base file, or "
                           "process in single mode");
    }
    // The headers' spans first (cheap); the epochs themselves only when the
    // headers say the files do not meet or do not state their spans.
    std::optional<ObservationTimeSpan> rover = filesSpan({config.inputFiles.roverLogFile}, true);
    std::optional<ObservationTimeSpan> base = filesSpan(config.inputFiles.baseLogFiles, true);
    if (!rover || !base) return std::nullopt;
    if (!noCommonTime(*rover, *base, config)) return std::nullopt;
    rover = filesSpan({config.inputFiles.roverLogFile}, false);
    base = filesSpan(config.inputFiles.baseLogFiles, false);
    if (!rover || !base) return std::nullopt;
    const std::optional<std::string> cause = noCommonTime(*rover, *base, config);
    if (!cause) return std::nullopt;
    return capitalised(*cause) + "; choose the base file recorded at the same time as the rover's";
}

std::optional<std::string> noRelativeSolution(const PostProcessingConfig& config, const std::string& solutionFile) {
    if (!isRelative(config)) return std::nullopt;
    const SolutionSummary summary = summarise(solutionFile);
    if (summary.relative > 0) return std::nullopt;
    return "No epoch got a relative solution: " + relativeFailureCause(config, summary) +
           "; the result would hold single-point positions only";
}

std::optional<std::string> partialBaseNote(const PostProcessingConfig& config, const std::string& solutionFile) {
    if (!isRelative(config)) return std::nullopt;
    // The epochs themselves: a header's span is optional, and a file cut
    // short keeps the header it had.
    const std::optional<ObservationTimeSpan> rover = filesSpan({config.inputFiles.roverLogFile}, false);
    const std::optional<ObservationTimeSpan> base = filesSpan(config.inputFiles.baseLogFiles, false);
    if (!rover || !base || covers(*base, cropped(*rover, config))) return std::nullopt;

    // The solution's own epochs where it has them; a static job's one
    // solution counts the rover epochs it was made of.
    EpochCount count = uncoveredSolutions(solutionFile, *base);
    const bool perEpoch = count.total > 1;
    if (!perEpoch) count = uncoveredRoverEpochs(config, *base);
    if (count.uncovered == 0) return std::nullopt;
    const bool one = count.uncovered == 1;
    return fmt::format("The base observations cover only part of the rover's time: rover {}, base {}; {} of {} rover "
                       "epochs {} no base observations and {}",
                       spanText(*rover), spanText(*base), count.uncovered, count.total, one ? "has" : "have",
                       perEpoch ? (one ? "is a single-point position" : "are single-point positions")
                                : (one ? "is left out of the static solution" : "are left out of the static solution"));
}

}  // namespace services::post
