// The UofC 1 Hz pair as a post-processing request, shared by the corvane
// tests and the service benchmark.
#pragma once

#include <string>

#include "post_processing.grpc.pb.h"
#include "test_data.h"

namespace corvane_testing {

using Request = vexalstudio::PostProcessingRequest;

// The trailing slash matters: uofcRequest appends bare file names to this string, so without it
// all three observation and navigation paths would be wrong.
inline const std::string kUofc = "relative/uofc_2007-324_nw1-nw2_1Hz/";

// The UofC pair: rover nw2, base nw1 at the N1 pillar (data README), both
// Trimble R8 with the header antenna heights, IGS05 antenna calibrations.
inline Request uofcRequest(const std::string& resultDirectory) {
    Request request;
    auto* files = request.mutable_input_files();
    files->set_rover_log_file(vexal::testing::data_path(kUofc + "nw2_3240.07o"));
    // Base logs and navigation files are repeated fields, so each add_ call appends one entry,
    // while the rover log is a single value. The navigation file comes from the base station's
    // set.
    files->add_base_log_files(vexal::testing::data_path(kUofc + "nw1_3240.07o"));
    files->add_navigation_files(vexal::testing::data_path(kUofc + "nw1_3240.07n"));
    auto* base = request.mutable_base_settings();
    // Names the meaning of the three axes below: latitude and longitude in degrees, negative for
    // west, then height. Change it together with them.
    base->set_pos_opt(Request::BaseSettings::LAT_LON_HGT);
    base->mutable_receiver_pos()->set_axis_1(51.079428128);
    base->mutable_receiver_pos()->set_axis_2(-114.132860964);
    base->mutable_receiver_pos()->set_axis_3(1116.617);
    // Antenna names in the ANTEX form are 20 characters: 16 for the antenna, padded with blanks,
    // then 4 for the radome. Here 10 letters, 6 blanks and NONE, so the blanks must stay.
    base->mutable_ant_params()->set_type("TRMR8_GNSS      NONE");
    base->mutable_ant_params()->set_height(1.771);
    auto* rover = request.mutable_rover_settings();
    rover->set_pos_mode(Request::RoverSettings::STATIC);
    rover->mutable_ant_params()->set_type("TRMR8_GNSS      NONE");
    rover->mutable_ant_params()->set_height(1.289);
    request.mutable_result_file_info()->set_dir_path(resultDirectory);
    auto* options = request.mutable_pos_proc_opts();
    options->set_filter_type(Request::PostProcessingOptions::COMBINED);
    options->set_elevation_mask(15.0);
    // The mutable_ call marks the mask as present in the message even though both values are zero.
    options->mutable_snr_mask()->set_l1(0);
    options->mutable_snr_mask()->set_l2(0);
    options->set_nav_systems(1);  // GPS: the files hold nothing else
    options->mutable_ambiguity_res()->set_gps_ar(Request::PostProcessingOptions::AmbiguityResolution::FIX_AND_HOLD);
    // GLONASS and BDS stay off to match the GPS-only choice above.
    options->mutable_ambiguity_res()->set_glonass_ar(Request::PostProcessingOptions::AmbiguityResolution::GLO_OFF);
    options->mutable_ambiguity_res()->set_bds_ar(Request::PostProcessingOptions::AmbiguityResolution::BDS_OFF);
    auto* solution = request.mutable_solution_opts();
    solution->set_sol_format(Request::SolutionOptions::LLH);
    solution->set_time_format(Request::SolutionOptions::GPST);
    solution->set_lat_lon_format(Request::SolutionOptions::DEGREES);
    solution->set_static_mode_sol(Request::SolutionOptions::ALL);
    solution->set_debug_trace_lvl(Request::SolutionOptions::LVL1);
    request.mutable_additional_files()->set_antex_file(
        vexal::testing::data_path("precise/antex/igs05_1627_I05.ATX"));
    // Each call builds a new message, so a caller can change its fields without affecting another
    // caller's request.
    return request;
}

}  // namespace corvane_testing
