// File-dialog filters rewritten for the native file dialog: character
// classes become wildcards.

#include "inputs/rinex_name_filter_handler.h"

#include <gtest/gtest.h>

namespace {

// The start-up's file-dialog patterns of RINEX observation and navigation files.
const QString kObservationFilters = "*.rnx *.obs *.[0-9][0-9]O";
const QString kNavigationFilters = "*.rnx *.nav *.[0-9][0-9][CGHILNQP]";

}  // namespace

TEST(RinexNameFilterHandler, CharacterClassesBecomeWildcards) {
    const core::RinexNameFilterHandler handler;
    struct Row {
        QString filter;
        QString native;
    } rows[] = {
        {kObservationFilters, "*.rnx *.obs *.??O"},
        {kNavigationFilters, "*.rnx *.nav *.??C *.??G *.??H *.??I *.??L *.??N *.??Q *.??P"},
        {"RINEX (" + kNavigationFilters + ")", "RINEX (*.rnx *.nav *.??C *.??G *.??H *.??I *.??L *.??N *.??Q *.??P)"},
        {"Logs (*.ubx *.rtcm3)", "Logs (*.ubx *.rtcm3)"},
        {"*.x[AB] *.[GR]", "*.xA *.xB *.G *.R"},
        {"*.[a-z]", "*.[a-z]"},  // only capital-letter groups are spelled out
        {"", ""},
    };
    QStringList filters, expected;
    for (const Row& row : rows) {
        filters << row.filter;
        expected << row.native;
    }
    EXPECT_EQ(handler.toNative(filters), expected);
}
