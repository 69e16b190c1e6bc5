// The window's compact solution layers: they hold what an engine buffer fed
// the same solutions holds (order, ring wrap-around, the fields the window
// reads), take a reader's buffer over whole, and read files into the same
// solutions as the engine's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "plot_solutions.h"
#include "plot_test_support.h"
#include "solution/solution_in.h"
#include "test_data.h"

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

// Files read straight into compact form give the engine reader's solutions:
// the same count, order (sorted by time, equal times in file order), fields
// and reference position, with every filter, on real files and on damaged
// ones; files without a readable solution fail alike.
TEST(CompactSolutions, ReadLikeTheEngineReader) {
    VEXAL_DATA_FILE(rover, std::string(plot_test::kUofc) + "nw2_3240.07o");
    const plot_test::UofcSolution& uofc = plot_test::uofcStaticSolution();
    ASSERT_FALSE(uofc.solution.empty());
    VEXAL_DATA_FILE(nmea, "binary/ubx/gpsd_ublox-zed-f9t-ubx_nmea_l5.log");
    VEXAL_DATA_FILE(rtcm, "binary/rtcm3/gpsd_rtcm3.2.log");
    vexal::testing::TempDir dir;
    const std::string text = vexal::testing::read_file(uofc.solution);
    const size_t body = text.find("\n2007/");
    ASSERT_NE(body, std::string::npos);
    const std::string header = text.substr(0, body + 1), lines = text.substr(body + 1);
    // The last 500 solutions alone (read before the status file's "$POS"
    // records of the same epochs: equal times stay in file order).
    const std::string tail = dir.file("tail.pos");
    {
        size_t cut = lines.size() - 1;
        for (int k = 0; k < 500; k++) cut = lines.rfind('\n', cut - 1);
        vexal::testing::write_file(tail, header + lines.substr(cut + 1));
    }
    // Damaged: unreadable lines, binary bytes, an overlong line, a bad time
    // and a status out of range among the solutions, the last line cut short.
    const std::string damaged = dir.file("damaged.pos");
    {
        std::string t = header;
        size_t p = 0;
        for (int k = 0; p < lines.size(); k++) {
            const size_t e = lines.find('\n', p);
            const std::string line = lines.substr(p, e - p + 1);
            p = e + 1;
            switch (k % 97) {
                case 3: t += "2007/11/20 19:0x:00.000 garbage\n"; break;
                case 11: t += std::string("\x01\xb5\x62\x02\x15", 5) + line; break;
                case 29: t += std::string(9000, '7') + "\n"; break;
                case 41: t += "2007/13/20 19:00:00.000   51.0   -114.0   1100.0   1   8\n"; break;
                case 53: t += line.substr(0, line.size() / 2) + "\n"; break;
                case 71: t += "2007/11/20 19:00:00.000   51.0   -114.0   1100.0   9   8\n"; break;
                default: break;
            }
            t += line;
        }
        t.resize(t.size() - 20);
        vexal::testing::write_file(damaged, t);
    }
    const std::string headerOnly = dir.file("header.pos");
    vexal::testing::write_file(headerOnly, header);

    const gnsstime_t none{0, 0.0};
    struct Case {
        const char* name;
        std::vector<std::string> files;
        gnsstime_t ts, te;
        double tint;
        int qflag;
        bool read;
    } cases[] = {
        {"solution file", {uofc.solution}, none, none, 0.0, 0, true},
        {"window, interval, fixed only", {uofc.solution}, plot_test::uofcTime("19:00:00"),
         plot_test::uofcTime("19:30:00"), 5.0, SOLQ_FIX, true},
        {"status records, two files out of order", {tail, uofc.status}, none, none, 0.0, 0, true},
        {"NMEA among receiver binary", {nmea}, none, none, 0.0, 0, true},
        {"damaged and cut short, and a missing file", {damaged, dir.file("missing.pos")}, none, none, 0.0, 0, true},
        {"header only", {headerOnly}, none, none, 0.0, 0, false},
        {"binary data", {rtcm}, none, none, 0.0, 0, false},
        {"a folder", {dir.path()}, none, none, 0.0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> names;
        for (const std::string& f : c.files) names.push_back(f.c_str());
        const int nfile = static_cast<int>(names.size());
        auto engine = std::make_unique<solbuf_t>();
        plotsolbuf_t compact{};
        const int full = readsolt(names.data(), nfile, c.ts, c.te, c.tint, c.qflag, engine.get());
        ASSERT_EQ(readsolt(names.data(), nfile, c.ts, c.te, c.tint, c.qflag, &compact), full);
        EXPECT_EQ(full, c.read ? 1 : 0);
        ASSERT_EQ(compact.n, engine->n);
        if (c.read) EXPECT_GT(compact.n, 5);
        for (int k = 0; k < 3; k++) EXPECT_EQ(compact.ref_pos[k], engine->ref_pos[k]);
        for (int i = 0; i < engine->n; i++) expectSame(*getsol(engine.get(), i), *getsol(&compact, i), i);
        if (::testing::Test::HasFailure()) return;
        freesolbuf(&compact);
        freesolbuf(engine.get());
    }
}
