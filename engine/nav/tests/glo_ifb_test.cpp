#include "nav/glo_ifb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "common/satellites.h"
#include "pos/rtkctrl.h"
#include "solution/solrec.h"

namespace {

struct IfbDel {
    void operator()(gloifb_t* p) const { glo_IFB_free(p); }
};
using Ifb = std::unique_ptr<gloifb_t, IfbDel>;

// GLONASS frequency channels of the simulated satellites; the first one is
// the reference of the double differences.
const int kChannels[] = {1, -4, 5, -2, 6, 0, -7, 3};
constexpr int kGloFirst = 32;  // satellite index of R01
constexpr double kLambda = 299792458.0 / 1.602e9;

// A filter record for one epoch: `gps` GPS satellites and `glo` GLONASS
// satellites fixed on L1, the GLONASS double-difference residuals those of a
// receiver bias `bias` (cycles per channel step) left after the correction
// `applied`, plus optional noise (m).
class Epochs {
public:
    Epochs() : rtk_(new rtkctrl_t()) {}
    rtkctrl_t* rtk() { return rtk_.get(); }

    void set(int status, int gps, int glo, double bias, double applied, double noise_m = 0.0) {
        *rtk_ = rtkctrl_t();
        rtk_->sol.status = static_cast<uint8_t>(status);
        for (int i = 0; i < gps; i++) fix(i, SYS_GPS);
        for (int i = 0; i < glo; i++) {
            satstate_t& s = fix(kGloFirst + i, SYS_GLO);
            s.glo_channel = kChannels[i];
            s.is_reference = i == 0;
            s.phase_resid[0] = i == 0 ? 0.0
                                      : (kChannels[0] - kChannels[i]) * kLambda * (bias - applied) +
                                            noise_(gen_) * noise_m;
        }
    }

    // One filter epoch followed by the estimator update.
    void update(gloifb_t* ifb, int status, int gps, int glo, double bias, double noise_m = 0.0) {
        set(status, gps, glo, bias, ifb->value, noise_m);
        glo_IFB_update(ifb, rtk());
    }

private:
    satstate_t& fix(int index, int sys) {
        satstate_t& s = rtk_->sat_state[index];
        s.system = static_cast<uint8_t>(sys);
        s.valid[0] = 1;
        s.fix_state[0] = FIXSTATE_FIXED;
        return s;
    }
    std::unique_ptr<rtkctrl_t> rtk_;
    std::mt19937 gen_{1143};
    std::normal_distribution<double> noise_{0.0, 1.0};
};

// ------------------------------------------------------------ record

TEST(GloIfbRecord, LifecycleCopyAndSanity) {
    Ifb ifb(glo_IFB_init());
    ASSERT_NE(ifb, nullptr);
    EXPECT_EQ(ifb->state, 0);
    EXPECT_EQ(ifb->count, 0);
    EXPECT_EQ(ifb->value, 0.0);
    EXPECT_EQ(glo_IFB_is_sane(ifb.get()), 1);

    *ifb = gloifb_t{1, 17, 3, 0.12, 0.11, 0.01, 1};
    Ifb copy(glo_IFB_init());
    glo_IFB_copy(ifb.get(), copy.get());
    EXPECT_EQ(copy->state, 1);
    EXPECT_EQ(copy->count, 17);
    EXPECT_EQ(copy->float_epochs, 3);
    EXPECT_EQ(copy->value, 0.12);
    EXPECT_EQ(copy->first, 0.11);
    EXPECT_EQ(copy->change, 0.01);
    EXPECT_EQ(copy->reset_requested, 1);
    EXPECT_EQ(glo_IFB_value(copy.get()), 0.12);
    EXPECT_EQ(glo_IFB_change(copy.get()), 0.01);

    struct {
        int count, float_epochs, sane;
    } cases[] = {{1000, 200, 1}, {1001, 0, 0}, {0, 201, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (const auto& c : cases) {
        gloifb_t e{};
        e.count = c.count;
        e.float_epochs = c.float_epochs;
        EXPECT_EQ(glo_IFB_is_sane(&e), c.sane) << c.count << " " << c.float_epochs;
    }
    EXPECT_EQ(glo_IFB_is_sane(nullptr), 0);
    glo_IFB_copy(nullptr, copy.get());
    glo_IFB_update(nullptr, nullptr);
    glo_IFB_free(nullptr);
    EXPECT_EQ(glo_IFB_value(nullptr), 0.0);
}

// ------------------------------------------------------------ inputs

TEST(GloIfbInputs, FixedSatelliteTestAndResidualFit) {
    Epochs ep;
    struct {
        int gps, glo, enough;
    } cases[] = {{4, 4, 1}, {0, 8, 1}, {6, 3, 0}, {3, 4, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        ep.set(SOLQ_FIX, c.gps, c.glo, 0.0, 0.0);
        EXPECT_EQ(glo_IFB_enough_fixed(ep.rtk()), c.enough) << c.gps << " GPS, " << c.glo << " GLONASS";
    }
    // Float ambiguities, invalid satellites and held ones.
    ep.set(SOLQ_FIX, 4, 4, 0.0, 0.0);
    ep.rtk()->sat_state[kGloFirst + 1].fix_state[0] = FIXSTATE_FLOAT;
    EXPECT_EQ(glo_IFB_enough_fixed(ep.rtk()), 0);
    ep.rtk()->sat_state[kGloFirst + 1].fix_state[0] = FIXSTATE_HELD;
    EXPECT_EQ(glo_IFB_enough_fixed(ep.rtk()), 1);
    ep.rtk()->sat_state[0].valid[0] = 0;
    EXPECT_EQ(glo_IFB_enough_fixed(ep.rtk()), 0);

    // Fit of noisy residuals against the closed-form one-parameter solution
    // sum(h r) / sum(h h) with h = (k_ref - k) lambda.
    ep.set(SOLQ_FIX, 4, 8, 0.07, 0.0, 0.003);
    double hr = 0.0, hh = 0.0;
    for (int i = 1; i < 8; i++) {
        const double h = (kChannels[0] - kChannels[i]) * kLambda;
        hr += h * ep.rtk()->sat_state[kGloFirst + i].phase_resid[0];
        hh += h * h;
    }
    EXPECT_NEAR(glo_IFB_fit_residuals(ep.rtk()), hr / hh, 1e-12);
    EXPECT_NEAR(glo_IFB_fit_residuals(ep.rtk()), 0.07, 0.01);

    // Only fixed GLONASS satellites give rows; a GPS residual is ignored.
    ep.set(SOLQ_FIX, 4, 8, 0.05, 0.0);
    ep.rtk()->sat_state[0].phase_resid[0] = 10.0;
    ep.rtk()->sat_state[kGloFirst + 2].fix_state[0] = FIXSTATE_FLOAT;
    ep.rtk()->sat_state[kGloFirst + 2].phase_resid[0] = 10.0;
    EXPECT_NEAR(glo_IFB_fit_residuals(ep.rtk()), 0.05, 1e-12);

    // A later reference overrides an earlier one: R08 (channel 3) becomes the
    // reference; R01, an earlier reference, gives no row either.
    ep.set(SOLQ_FIX, 4, 8, 0.0, 0.0);
    for (int i = 0; i < 8; i++) {
        satstate_t& s = ep.rtk()->sat_state[kGloFirst + i];
        s.is_reference = i == 0 || i == 7;
        s.phase_resid[0] = (3 - kChannels[i]) * kLambda * 0.04;
    }
    EXPECT_NEAR(glo_IFB_fit_residuals(ep.rtk()), 0.04, 1e-12);

    // No rows (only the reference), or every row on the reference channel.
    ep.set(SOLQ_FIX, 8, 1, 0.1, 0.0);
    EXPECT_EQ(glo_IFB_fit_residuals(ep.rtk()), 0.0);
    ep.set(SOLQ_FIX, 4, 4, 0.0, 0.0);
    for (int i = 0; i < 4; i++) {
        ep.rtk()->sat_state[kGloFirst + i].glo_channel = 2;
        ep.rtk()->sat_state[kGloFirst + i].phase_resid[0] = 0.3;
    }
    EXPECT_EQ(glo_IFB_fit_residuals(ep.rtk()), 0.0);
}

// ------------------------------------------------------------ transitions

// One row per epoch: solution status, fixed GPS and GLONASS satellites, a
// reset request before the update, and the state, count and value after it.
struct Step {
    int status, gps, glo;
    bool reset;
    int state, count;
    double value;
};

void run_steps(const char* name, const std::vector<Step>& steps, double bias) {
    SCOPED_TRACE(name);
    Ifb ifb(glo_IFB_init());
    Epochs ep;
    for (size_t i = 0; i < steps.size(); i++) {
        const Step& s = steps[i];
        SCOPED_TRACE(testing::Message() << "epoch " << i + 1);
        if (s.reset) glo_IFB_request_reset(ifb.get());
        const double before = ifb->value;
        ep.update(ifb.get(), s.status, s.gps, s.glo, bias);
        EXPECT_EQ(ifb->state, s.state);
        EXPECT_EQ(ifb->count, s.count);
        EXPECT_NEAR(ifb->value, s.value, 1e-12);
        EXPECT_NEAR(ifb->change, ifb->value - before, 1e-15);
    }
}

TEST(GloIfbTransitions, TableOfEpochs) {
    const int F = SOLQ_FIX, L = SOLQ_FLOAT, S = SOLQ_SINGLE;
    // Bias 0.1 cycles per channel step behind every residual.
    run_steps("search, then estimate on the first fix",
              {
                  {L, 4, 4, false, 0, 0, 0.02},  // float: the search still steps
                  {F, 6, 3, false, 0, 0, 0.02},  // three GLONASS fixed: no start, no step
                  {S, 0, 0, false, 0, 0, 0.02},  // nothing fixed: no step
                  {F, 4, 4, false, 1, 1, 0.10},  // start: value and first jump to the fit
                  {F, 4, 4, false, 1, 2, 0.10},
                  {F, 6, 3, false, 1, 2, 0.10},  // too few fixed: no estimate
                  {L, 4, 4, false, 1, 2, 0.10},  // one float epoch < two estimates
                  {L, 4, 4, false, 0, 0, 0.02},  // second float epoch: back to searching
              },
              0.1);
    run_steps("reset request while estimating",
              {
                  {F, 4, 4, false, 1, 1, 0.10},
                  {F, 4, 4, true, 0, 0, 0.0},
                  {F, 4, 4, false, 1, 1, 0.10},
              },
              0.1);
    // Five estimates, then five float epochs without fixed satellites.
    std::vector<Step> five;
    for (int i = 1; i <= 5; i++) five.push_back({F, 4, 4, false, 1, i, -0.2});
    for (int i = 1; i <= 4; i++) five.push_back({L, 0, 0, false, 1, 5, -0.2});
    five.push_back({L, 0, 0, false, 0, 0, 0.0});
    run_steps("five float epochs after five estimates", five, -0.2);
}

TEST(GloIfbTransitions, SearchCoversTheIntervalAndWraps) {
    Ifb ifb(glo_IFB_init());
    Epochs ep;
    for (int i = 1; i <= 15; i++) ep.update(ifb.get(), SOLQ_FLOAT, 4, 4, 0.0);
    EXPECT_NEAR(ifb->value, 0.30, 1e-12);
    EXPECT_EQ(ifb->state, 0);
    ep.update(ifb.get(), SOLQ_FLOAT, 4, 4, 0.0);
    EXPECT_NEAR(ifb->value, -0.28, 1e-12);
    EXPECT_NEAR(ifb->change, -0.58, 1e-12);
}

TEST(GloIfbTransitions, SettlesOnTheInjectedBias) {
    // Bias of 0.123 cycles per channel step (23 mm), 1 mm residual noise.
    const double bias = 0.123;
    Ifb ifb(glo_IFB_init());
    Epochs ep;
    for (int i = 0; i < 3; i++) ep.update(ifb.get(), SOLQ_FLOAT, 4, 4, bias, 0.001);
    ASSERT_EQ(ifb->state, 0);
    for (int i = 1; i <= 200; i++) {
        ep.update(ifb.get(), SOLQ_FIX, 5, 6, bias, 0.001);
        ASSERT_EQ(ifb->state, 1) << "estimate " << i;
        ASSERT_EQ(ifb->count, i);
    }
    ep.update(ifb.get(), SOLQ_FIX, 5, 6, bias, 0.001);
    EXPECT_EQ(ifb->state, 2);
    EXPECT_EQ(ifb->count, 200);
    EXPECT_LT(std::fabs(ifb->value - bias) * kLambda, 0.001) << "bias per channel step (m)";

    // Settled: residuals pointing far away, float epochs and outages change
    // nothing; only a reset request does.
    const double settled = ifb->value;
    for (int status : {SOLQ_FIX, SOLQ_FLOAT, SOLQ_FLOAT, SOLQ_SINGLE, SOLQ_FIX}) {
        ep.update(ifb.get(), status, 4, 8, bias + 0.5);
        EXPECT_EQ(ifb->state, 2);
        EXPECT_EQ(ifb->value, settled);
        EXPECT_EQ(ifb->change, 0.0);
    }
    glo_IFB_request_reset(ifb.get());
    ep.update(ifb.get(), SOLQ_FIX, 4, 8, bias);
    EXPECT_EQ(ifb->state, 0);
    EXPECT_EQ(ifb->value, 0.0);
    EXPECT_EQ(ifb->change, -settled);
    EXPECT_EQ(ifb->reset_requested, 0);
}

TEST(GloIfbTransitions, DriftFromTheFirstEstimateResets) {
    Ifb ifb(glo_IFB_init());
    Epochs ep;
    ep.update(ifb.get(), SOLQ_FIX, 4, 4, 0.1);
    ASSERT_EQ(ifb->state, 1);
    ASSERT_NEAR(ifb->first, 0.1, 1e-12);
    // The second estimate sees 0.3 - 0.1: value moves by 0.1 > 0.05.
    ep.update(ifb.get(), SOLQ_FIX, 4, 4, 0.3);
    EXPECT_EQ(ifb->state, 0);
    EXPECT_EQ(ifb->count, 0);
    EXPECT_EQ(ifb->value, 0.0);
    EXPECT_EQ(ifb->first, 0.0);
    EXPECT_NEAR(ifb->change, -0.1, 1e-12);

    // 0.04 away stays.
    ep.update(ifb.get(), SOLQ_FIX, 4, 4, 0.1);
    ep.update(ifb.get(), SOLQ_FIX, 4, 4, 0.18);
    EXPECT_EQ(ifb->state, 1);
    EXPECT_NEAR(ifb->value, 0.14, 1e-12);
}

TEST(GloIfbTransitions, AveragingWeightAndCounterLimits) {
    Epochs ep;
    // Estimate steps at the count limit: the weight stays 1/20.
    gloifb_t e{1, 999, 0, 0.0, 0.0, 0.0, 0};
    ep.set(SOLQ_FIX, 4, 4, 0.02, 0.0);
    glo_IFB_estimate_step(&e, ep.rtk());
    EXPECT_EQ(e.count, 1000);
    EXPECT_NEAR(e.value, 0.001, 1e-12);
    glo_IFB_estimate_step(&e, ep.rtk());
    EXPECT_EQ(e.count, 1000);
    EXPECT_NEAR(e.value, 0.002, 1e-12);

    // Float epochs stop counting at 200.
    Ifb ifb(glo_IFB_init());
    for (int i = 0; i < 250; i++) ep.update(ifb.get(), SOLQ_FLOAT, 0, 0, 0.0);
    EXPECT_EQ(ifb->float_epochs, 200);
    EXPECT_EQ(glo_IFB_is_sane(ifb.get()), 1);
    ep.update(ifb.get(), SOLQ_FIX, 0, 0, 0.0);
    EXPECT_EQ(ifb->float_epochs, 0);
}

}  // namespace
