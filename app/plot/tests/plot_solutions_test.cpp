// The window's compact solution layers: they hold what an engine buffer fed
// the same solutions holds (order, ring wrap-around, the fields the window
// reads) and take a reader's buffer over whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "plot_solutions.h"
#include "solution/solution_in.h"

namespace {

// Solution i with every field the window reads set to something of its own.
std::unique_ptr<solrec_t> solution(int i) {
    auto s = std::make_unique<solrec_t>();
    s->time = gnsstime_t{1700000000 + i, 0.25};
    for (int k = 0; k < 6; k++) s->pos_vel[k] = 1e6 * (k + 1) + i + 0.125 * k;
    for (int k = 0; k < 6; k++) s->pos_cov[k] = 0.001f * (k + 1) + 1e-5f * i;
    s->type = static_cast<uint8_t>(i % 2);
    s->status = static_cast<uint8_t>(1 + i % 6);
    s->nsat = static_cast<uint8_t>(5 + i % 20);
    s->age = 0.5f * i;
    s->ratio = 3.0f + i;
    s->sat_count = 3;  // the per-satellite block is not kept
    return s;
}

void expectSame(const solrec_t& engine, const plotsolrec_t& compact, int i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(compact.time.time, engine.time.time);
    EXPECT_EQ(compact.time.fraction, engine.time.fraction);
    for (int k = 0; k < 3; k++) EXPECT_EQ(compact.pos_vel[k], engine.pos_vel[k]);
    for (int k = 0; k < 6; k++) EXPECT_EQ(compact.pos_cov[k], engine.pos_cov[k]);
    EXPECT_EQ(compact.type, engine.type);
    EXPECT_EQ(compact.status, engine.status);
    EXPECT_EQ(compact.nsat, engine.nsat);
    EXPECT_EQ(compact.age, engine.age);
    EXPECT_EQ(compact.ratio, engine.ratio);
}

}  // namespace

TEST(CompactSolutions, HoldWhatAnEngineBufferHolds) {
    struct Case {
        int cyclic, capacity, added;
    } cases[] = {
        {0, 0, 0}, {0, 0, 1}, {0, 0, 5000},  // growable, through several reallocations
        {1, 2, 3},                           // the smallest ring holds one solution
        {1, 12, 11}, {1, 12, 40},            // full, and wrapped round several times
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cyclic " << c.cyclic << " capacity " << c.capacity << " added " << c.added);
        solbuf_t engine{};
        plotsolbuf_t compact{};
        initsolbuf(&engine, c.cyclic, c.capacity);
        initsolbuf(&compact, c.cyclic, c.capacity);
        for (int i = 0; i < c.added; i++) {
            const auto s = solution(i);
            ASSERT_EQ(addsol(&compact, s.get()), addsol(&engine, s.get()));
        }
        ASSERT_EQ(compact.n, engine.n);
        for (int i = 0; i < engine.n; i++) expectSame(*getsol(&engine, i), *getsol(&compact, i), i);
        EXPECT_EQ(getsol(&compact, -1), nullptr);
        EXPECT_EQ(getsol(&compact, compact.n), nullptr);

        // Taken over from the engine buffer: the same solutions, the source
        // left empty; a ring stays a ring of its capacity.
        engine.ref_pos[0] = 1.5;
        engine.ref_pos[2] = -2.5;
        plotsolbuf_t taken{};
        initsolbuf(&taken, 0, 0);
        const int n = engine.n;
        std::unique_ptr<solrec_t[]> kept(new solrec_t[static_cast<size_t>(std::max(engine.n, 1))]);
        for (int i = 0; i < engine.n; i++) kept[static_cast<size_t>(i)] = *getsol(&engine, i);
        assignSolutionBuffer(taken, engine);
        EXPECT_EQ(engine.n, 0);
        EXPECT_EQ(engine.data, nullptr);
        ASSERT_EQ(taken.n, n);
        EXPECT_EQ(taken.cyclic, c.cyclic);
        EXPECT_EQ(taken.ref_pos[0], 1.5);
        EXPECT_EQ(taken.ref_pos[2], -2.5);
        for (int i = 0; i < taken.n; i++) expectSame(kept[static_cast<size_t>(i)], *getsol(&taken, i), i);
        if (c.cyclic) {
            // A ring taken over goes on as a ring: the next solution drops the oldest.
            const int before = taken.n;
            const auto s = solution(1000);
            ASSERT_EQ(addsol(&taken, s.get()), 1);
            EXPECT_EQ(taken.n, std::min(before + 1, c.capacity - 1));
            expectSame(*s, *getsol(&taken, taken.n - 1), 1000);
        }
        freesolbuf(&taken);
        freesolbuf(&compact);
        freesolbuf(&engine);
    }
}
