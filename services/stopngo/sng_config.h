// The stop-and-go job's configuration, the same record in the desktop
// program and in the service, with the log texts of its parts.
#pragma once

#include <fmt/format.h>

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

template <>
struct fmt::formatter<daravowrapper::stopngo::QualityFilter> {
    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) { return ctx.begin(); }
    template <typename FormatContext>
    auto format(const daravowrapper::stopngo::QualityFilter& filter, FormatContext& ctx) const
        -> decltype(ctx.out()) {
        using F = daravowrapper::stopngo::QualityFilter;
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
        return fmt::format_to(ctx.out(), "[daravowrapper::stopngo::PosFilters = qualityFilter:{}]",
                              filters.qualityFilter);
    }
};

template <>
struct fmt::formatter<daravowrapper::stopngo::SngConfig> {
    constexpr auto parse(fmt::format_parse_context& ctx) -> decltype(ctx.begin()) { return ctx.begin(); }
    template <typename FormatContext>
    auto format(const daravowrapper::stopngo::SngConfig& config, FormatContext& ctx) const -> decltype(ctx.out()) {
        return fmt::format_to(ctx.out(), "[daravowrapper::stopngo::SngConfig = inputFiles:{}, csvColumnNames:{}, filters:{}]",
                              config.inputFiles, config.csvColumnNames, config.filters);
    }
};
