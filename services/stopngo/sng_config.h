// Log texts of the stop-and-go job's configuration (the records themselves
// are shared with the desktop program in services/job_records).
#pragma once

#include <fmt/format.h>

#include "services/job_records/stop_and_go_config.h"

// Lets fmt and spdlog print the filter with "{}"; the PosFilters formatter below uses it in turn.
template <>
struct fmt::formatter<daravowrapper::stopngo::QualityFilter> {
    // Returning begin() consumes no format options, so just a plain "{}" is accepted; "{:>10}" is
    // a format error. The other formatters here do the same.
    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) { return ctx.begin(); }
    template <typename FormatContext>
    auto format(const daravowrapper::stopngo::QualityFilter& filter, FormatContext& ctx) const
        -> decltype(ctx.out()) {
        using F = daravowrapper::stopngo::QualityFilter;
        // The values are the answers of excludes(), so they tell which qualities are left out, not
        // which are kept.
        return fmt::format_to(ctx.out(), "[daravowrapper::stopngo::QualityFilter = {}:{}, {}:{}, {}:{}]", "Fix",
                              filter.excludes(F::FixBit), "Float", filter.excludes(F::FloatBit), "Single",
                              filter.excludes(F::SingleBit));
    }
};

template <>
struct fmt::formatter<daravowrapper::stopngo::InputFiles> {
    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) { return ctx.begin(); }
    template <typename FormatContext>
    auto format(const daravowrapper::stopngo::InputFiles& files, FormatContext& ctx) const -> decltype(ctx.out()) {
        // The quotes show where a path begins and ends, so an empty path or a trailing space can
        // be seen in the log: an empty solution path prints as solutionFile:"".
        return fmt::format_to(ctx.out(),
                              "[daravowrapper::stopngo::InputFiles = collectedPointsFile:\"{}\", solutionFile:\"{}\"]",
                              files.collectedPointsFile, files.solutionFile);
    }
};

template <>
struct fmt::formatter<daravowrapper::stopngo::RequiredCsvColumnNames> {
    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) { return ctx.begin(); }
    template <typename FormatContext>
    auto format(const daravowrapper::stopngo::RequiredCsvColumnNames& names, FormatContext& ctx) const
        -> decltype(ctx.out()) {
        // Unlike the paths above, the names are printed without quotes; an empty collectionStart
        // leaves nothing between its colon and the comma.
        return fmt::format_to(ctx.out(),
                              "[daravowrapper::stopngo::RequiredCsvColumnNames = collectionStart:{}, collectionEnd:{}]",
                              names.collectionStart, names.collectionEnd);
    }
};

template <>
struct fmt::formatter<daravowrapper::stopngo::PosFilters> {
    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) { return ctx.begin(); }
    template <typename FormatContext>
    auto format(const daravowrapper::stopngo::PosFilters& filters, FormatContext& ctx) const -> decltype(ctx.out()) {
        // The argument goes through the QualityFilter formatter, so its bracketed text nests
        // inside this one.
        return fmt::format_to(ctx.out(), "[daravowrapper::stopngo::PosFilters = qualityFilter:{}]",
                              filters.qualityFilter);
    }
};

template <>
struct fmt::formatter<daravowrapper::stopngo::SngConfig> {
    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) { return ctx.begin(); }
    template <typename FormatContext>
    auto format(const daravowrapper::stopngo::SngConfig& config, FormatContext& ctx) const -> decltype(ctx.out()) {
        // Hands each of the three records to its own formatter above; a member added to SngConfig
        // shows in the log only when it is added here too.
        return fmt::format_to(ctx.out(), "[daravowrapper::stopngo::SngConfig = inputFiles:{}, csvColumnNames:{}, filters:{}]",
                              config.inputFiles, config.csvColumnNames, config.filters);
    }
};
