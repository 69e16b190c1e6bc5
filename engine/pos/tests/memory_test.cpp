// Memory of the positioning over a whole run: the relative filter allocates
// nothing per epoch, and a combined run keeps a bounded number of bytes per
// epoch besides the observations (the driver's own figures).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/options.h"
#include "pos/hooks.h"
#include "pos/postpos.h"
#include "test_data.h"

// Replaces malloc, calloc and realloc of this test program with counting forms.
#include "alloc_counter.h"

namespace {

const char* const UOFC = "relative/uofc_2007-324_nw1-nw2_1Hz/";

// nw2 against nw1, kinematic with the default filter options (outlier
// retry, fix and hold, dynamics) and the pillar N1 as base.
struct UofcRun {
    procopt_t popt;
    solfmtopt_t sopt;
    auxfileopt_t fopt;
    std::vector<std::string> files;
    explicit UofcRun(int solution) {
        popt.mode = POSMODE_KINEMATIC;
        popt.solution_type = solution;
        popt.ref_pos = 0;
        const double n1[3] = {-1641900.6530563, -3664874.2919496, 4939969.4717936};
        for (int i = 0; i < 3; i++) popt.base_pos[i] = n1[i];
        sopt.format = SOLFORMAT_XYZ;
        for (const char* f : {"nw2_3240.07o", "nw1_3240.07o", "nw1_3240.07n"})
            files.push_back(vexal::testing::data_path(std::string(UOFC) + f));
    }
    int operator()(const std::string& out) const {
        std::vector<const char*> p;
        for (const auto& f : files) p.push_back(f.c_str());
        return postpos(gnsstime_t{}, gnsstime_t{}, 0.0, -1.0, &popt, &sopt, &fopt, p.data(), static_cast<int>(p.size()),
                       out.c_str(), "", "");
    }
};

// Counts the allocations of a run from its epoch `from` to its end: the
// engine reports each epoch through the progress hook as it starts it.
struct EpochAllocations {
    int epochs = 0;
    long allocations = 0;
    EpochAllocations(const UofcRun& run, const std::string& out, int from) {
        std::unique_ptr<vexal::testing::AllocationCount> count;
        hooks_set_progress_callback([&](double) {
            if (++epochs == from) count = std::make_unique<vexal::testing::AllocationCount>();
        });
        EXPECT_EQ(run(out), POSTPOS_DONE) << hooks_last_message();
        if (count) allocations = count->calls();
        hooks_set_progress_callback(nullptr);
    }
};

TEST(FilterMemory, RelativeFilterAllocatesNothingPerEpoch) {
    if (!VEXAL_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted in this build";
    VEXAL_DATA_FILE(probe, std::string(UOFC) + "nw2_3240.07o");
    vexal::testing::TempDir tmp;
    for (int solution : {SOLTYPE_FORWARD, SOLTYPE_BACKWARD}) {
        SCOPED_TRACE(solution == SOLTYPE_FORWARD ? "forward" : "backward");
        const UofcRun run(solution);
        // A first run lets the work buffers grow to the largest epoch; the
        // second is counted once its filter runs (the base starts 83 s after
        // the rover; the first relative epoch makes the retry's records).
        const int from = 200;
        EpochAllocations first(run, tmp.file("first.pos"), from);
        EpochAllocations again(run, tmp.file("again.pos"), from);
        ASSERT_GT(again.epochs, 1700);
        EXPECT_EQ(again.allocations, 0) << "over " << again.epochs - from << " epochs";
    }
}

// Both passes of a combined run are kept until they are combined: at most
// 600 bytes per epoch for them, and the observations at their own size.
TEST(FilterMemory, CombinedRunKeepsBoundedBytesPerEpoch) {
    VEXAL_DATA_FILE(probe, std::string(UOFC) + "nw2_3240.07o");
    vexal::testing::TempDir tmp;
    const UofcRun run(SOLTYPE_COMBINED);
    ASSERT_EQ(run(tmp.file("comb.pos")), POSTPOS_DONE) << hooks_last_message();
    const postpos_memory_t m = postpos_last_memory();
    ASSERT_GT(m.epochs, 1800);
    ASSERT_GT(m.obs_records, 30000);
    EXPECT_GT(m.pass_bytes, 0u);
    EXPECT_LE(m.pass_bytes, 600u * static_cast<size_t>(m.epochs));
    EXPECT_EQ(m.obs_bytes, sizeof(satobs_t) * static_cast<size_t>(m.obs_records));

    // A single-direction run keeps no pass.
    const UofcRun forward(SOLTYPE_FORWARD);
    ASSERT_EQ(forward(tmp.file("fwd.pos")), POSTPOS_DONE);
    EXPECT_EQ(postpos_last_memory().pass_bytes, 0u);
}

// The backward pass of a combined run takes the forward pass's single points
// up where they ended instead of fitting them anew: for nearly every epoch
// in the relative and the single-point mode with stateless atmosphere
// models, for none where the SBAS troposphere (which keeps zenith delays of
// nearby positions) or a single-direction run gives nothing to take up.
TEST(PassReuse, BackwardSinglePointsTakenUpOnlyForTheSameInputs) {
    VEXAL_DATA_FILE(probe, std::string(UOFC) + "nw2_3240.07o");
    vexal::testing::TempDir tmp;
    struct Case {
        const char* what;
        int mode, solution, trop;
        bool served;
    };
    const Case cases[] = {
        {"kinematic, combined", POSMODE_KINEMATIC, SOLTYPE_COMBINED, TROPOPT_SBAS, true},
        {"single, Saastamoinen, combined", POSMODE_SINGLE, SOLTYPE_COMBINED, TROPOPT_SAASTAMOINEN, true},
        {"single, SBAS troposphere, combined", POSMODE_SINGLE, SOLTYPE_COMBINED, TROPOPT_SBAS, false},
        {"kinematic, backward", POSMODE_KINEMATIC, SOLTYPE_BACKWARD, TROPOPT_SBAS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UofcRun run(c.solution);
        run.popt.mode = c.mode;
        run.popt.trop_opt = c.trop;
        ASSERT_EQ(run(tmp.file("reuse.pos")), POSTPOS_DONE) << hooks_last_message();
        const postpos_memory_t m = postpos_last_memory();
        if (c.served) {
            EXPECT_GT(m.single_points_served, 1700);
        } else {
            EXPECT_EQ(m.single_points_served, 0);
        }
    }
}

}  // namespace
