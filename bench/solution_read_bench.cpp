// Solution reading: 100 000 LLH solution lines (items = lines) read back from
// a file into a solution buffer with readsol, decoded alone without storing
// (decode_sol), and fed one character at a time (inputsol, the stream path);
// a day of 1 Hz solutions (readsolt) and its status file of 864 000 "$SAT"
// lines (readsolstatt) as the plot window reads them. The files are written
// once by the writers; the writing side is solution_bench.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "geo/coordinates.h"
#include "solution/solution_in.h"
#include "solution/solstat.h"
#include "solution/solution_out.h"
#include "plot_bench_support.h"

namespace {

constexpr int NUM_SOLUTIONS = 100000;

// A 1 Hz track around Calgary as LLH text, with or without velocity columns.
const std::string& llh_text(bool velocity) {
    static std::string text[2];
    std::string& t = text[velocity ? 1 : 0];
    if (!t.empty()) return t;
    solfmtopt_t opt = solfmtopt_default;
    opt.out_velocity = velocity ? 1 : 0;
    std::vector<char> buf(SOL_OUT_BUFSIZE);
    outsolheads(buf.data(), &opt);
    t += buf.data();
    std::unique_ptr<solrec_t> s(new solrec_t());
    const gnsstime_t t0 = gnsstime_from_gpsweek(2108, 100000.0);
    for (int i = 0; i < NUM_SOLUTIONS; i++) {
        *s = solrec_t{};
        s->time = gnsstime_add(t0, i * 1.0);
        const double geo[3] = {(51.08 + 1e-6 * i) * D2R,
                               (-114.13 + 2e-6 * std::sin(i * 1e-3)) * D2R,
                               1116.6 + 0.01 * (i % 100)};
        geodetic_to_ecef(geo, s->pos_vel);
        s->pos_vel[3] = 0.12;
        s->pos_vel[4] = -0.34;
        s->pos_vel[5] = 0.56;
        const float cov[6] = {0.0004f, 0.0009f, 0.0016f, 0.0001f, -0.0002f, 0.00005f};
        for (int k = 0; k < 6; k++) s->pos_cov[k] = s->vel_cov[k] = cov[k];
        s->status = static_cast<uint8_t>(i % 7 == 0 ? 2 : 1);
        s->nsat = 12;
        s->age = 1.0f;
        s->ratio = 8.5f;
        outsols(buf.data(), s.get(), nullptr, &opt);
        t += buf.data();
    }
    return t;
}

// The text in a temporary file (removed at exit).
const std::string& llh_file(bool velocity) {
    static std::string path[2];
    std::string& p = path[velocity ? 1 : 0];
    if (!p.empty()) return p;
    char name[] = "/tmp/solution_read_benchXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return p;
    const std::string& text = llh_text(velocity);
    FILE* fp = fdopen(fd, "wb");
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fclose(fp);
    p = name;
    std::atexit([] {
        for (const std::string& q : path)
            if (!q.empty()) std::remove(q.c_str());
    });
    return p;
}

void BM_ReadLlhFile(benchmark::State& state) {
    const std::string& path = llh_file(state.range(0) != 0);
    if (path.empty()) {
        state.SkipWithError("no temporary file");
        return;
    }
    const char* files[] = {path.c_str()};
    std::unique_ptr<solbuf_t> buf(new solbuf_t());
    for (auto _ : state) {
        if (readsol(files, 1, buf.get()) != 1 || buf->n != NUM_SOLUTIONS) {
            state.SkipWithError("file not read whole");
            break;
        }
        freesolbuf(buf.get());
    }
    state.SetItemsProcessed(state.iterations() * NUM_SOLUTIONS);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(llh_text(state.range(0) != 0).size()));
}
BENCHMARK(BM_ReadLlhFile)->Arg(0)->Arg(1)->ArgName("velocity")->Unit(benchmark::kMillisecond);

// Line decoding alone: no file, no buffer (the records of a solution buffer
// are 7 KB each, so storing 100 000 of them moves 720 MB).
void BM_DecodeLlhLines(benchmark::State& state) {
    const std::string& text = llh_text(state.range(0) != 0);
    std::vector<std::string> lines;
    for (size_t p = 0; p < text.size();) {
        const size_t q = text.find('\n', p);
        if (text[p] != '%') lines.push_back(text.substr(p, q + 1 - p));
        p = q + 1;
    }
    solfmtopt_t opt = solfmtopt_default;
    opt.out_velocity = static_cast<int>(state.range(0));
    std::unique_ptr<solrec_t> sol(new solrec_t());
    double rb[3];
    for (auto _ : state) {
        for (const std::string& l : lines)
            benchmark::DoNotOptimize(decode_sol(l.c_str(), &opt, sol.get(), rb));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_DecodeLlhLines)->Arg(0)->Arg(1)->ArgName("velocity")->Unit(benchmark::kMillisecond);

// The stream path: one call per character into a ring buffer.
void BM_InputsolPerCharacter(benchmark::State& state) {
    const std::string& text = llh_text(false);
    const solfmtopt_t opt = solfmtopt_default;
    std::unique_ptr<solbuf_t> buf(new solbuf_t());
    const gnsstime_t none = {0, 0.0};
    for (auto _ : state) {
        initsolbuf(buf.get(), 1, 64);
        for (unsigned char c : text) inputsol(c, none, none, 0.0, 0, &opt, buf.get());
        freesolbuf(buf.get());
    }
    state.SetItemsProcessed(state.iterations() * NUM_SOLUTIONS);
}
BENCHMARK(BM_InputsolPerCharacter)->Unit(benchmark::kMillisecond);

// The day of solutions and its status file in a temporary folder (removed
// at exit); the path of the solution file, empty on failure.
const std::string& day_file() {
    static std::string dir, path;
    if (!path.empty()) return path;
    char name[] = "/tmp/solution_read_benchXXXXXX";
    if (!mkdtemp(name)) return path;
    dir = name;
    std::atexit([] {
        std::remove((dir + "/day.pos").c_str());
        std::remove((dir + "/day.pos.stat").c_str());
        std::remove(dir.c_str());
    });
    if (plotbench::writeSolutionDay(dir + "/day.pos")) path = dir + "/day.pos";
    return path;
}

// The day's solution file for a benchmark; null (the benchmark skipped) when
// it could not be written.
const char* day_or_skip(benchmark::State& state) {
    const std::string& path = day_file();
    if (path.empty()) state.SkipWithError("could not write the day");
    return path.empty() ? nullptr : path.c_str();
}

void BM_ReadSolutionDay(benchmark::State& state) {
    const char* files[] = {day_or_skip(state)};
    if (!files[0]) return;
    const gnsstime_t none = {0, 0.0};
    std::unique_ptr<solbuf_t> buf(new solbuf_t());
    for (auto _ : state) {
        if (readsolt(files, 1, none, none, 0.0, 0, buf.get()) != 1 ||
            buf->n != plotbench::kDaySolutions) {
            state.SkipWithError("day not read whole");
            break;
        }
        freesolbuf(buf.get());
    }
    state.SetItemsProcessed(state.iterations() * plotbench::kDaySolutions);
}
BENCHMARK(BM_ReadSolutionDay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadStatusDay(benchmark::State& state) {
    const char* files[] = {day_or_skip(state)};
    if (!files[0]) return;
    const gnsstime_t none = {0, 0.0};
    const int lines = plotbench::kDaySolutions * plotbench::kDayStatusSatellites;
    solstatlist_t list{};
    for (auto _ : state) {
        if (readsolstatt(files, 1, none, none, 0.0, &list) != 1 || list.n != lines) {
            state.SkipWithError("status file not read whole");
            break;
        }
        freesolstatbuf(&list);
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ReadStatusDay)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
