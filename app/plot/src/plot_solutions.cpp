/*
 * Keeps the plot's solutions as compact records in a buffer that is either a growing array or,
 * when cyclic, a ring that overwrites its oldest record. Records enter through addsol, from the
 * file reader's sink or one by one, or are copied over from an engine buffer. Readers go through
 * getsol, which hides where the ring starts. The buffer owns its data block, so a struct copy must
 * leave just one owner behind; a cyclic buffer has to be set up by initsolbuf before it accepts
 * records.
 */
#include "plot_solutions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/trace.h"

namespace {

constexpr int32_t kFirstCapacity = 4096;

}  // namespace

plotsolrec_t compactSolution(const solrec_t& sol) {
    plotsolrec_t r{};
    r.time = sol.time;
    for (int i = 0; i < 3; i++) r.pos_vel[i] = sol.pos_vel[i];
    for (int i = 0; i < 6; i++) r.pos_cov[i] = sol.pos_cov[i];
    r.type = sol.type;
    r.status = sol.status;
    r.nsat = sol.nsat;
    r.age = sol.age;
    r.ratio = sol.ratio;
    return r;
}

// The buffer must own no block when this is called, because the old pointer is overwritten and not
// freed. A plain buffer gets no memory until the first addsol.
void initsolbuf(plotsolbuf_t* buf, int cyclic, int nmax) {
    trace_log(3, "initsolbuf: cyclic=%d nmax=%d\n", cyclic, nmax);
    *buf = plotsolbuf_t{};
    buf->cyclic = cyclic;
    if (!cyclic) return;
    // The ring holds one record fewer than its slots, so two slots are the least that can keep a
    // record.
    const int cap = nmax < 2 ? 2 : nmax;
    buf->data = static_cast<plotsolrec_t*>(std::calloc(static_cast<size_t>(cap), sizeof(plotsolrec_t)));
    if (!buf->data) {
        trace_log(1, "initsolbuf: memory allocation error\n");
        return;
    }
    buf->nmax = cap;
}

void freesolbuf(plotsolbuf_t* buf) {
    trace_log(3, "freesolbuf: n=%d\n", buf->n);
    std::free(buf->data);
    // The buffer keeps its mode but loses its capacity and reference position. A cyclic one then
    // refuses records until initsolbuf is called again.
    const int32_t cyclic = buf->cyclic;
    *buf = plotsolbuf_t{};
    buf->cyclic = cyclic;
}

// Returns 1 when the record was stored and 0 when it was not. Growing may move the block, so
// pointers from getsol must not be kept across a call.
int addsol(plotsolbuf_t* buf, const solrec_t* sol) {
    trace_log(4, "addsol:\n");
    if (buf->cyclic) {
        if (buf->nmax < 2 || !buf->data) return 0;
        buf->data[buf->end] = compactSolution(*sol);
        if (++buf->end >= buf->nmax) buf->end = 0;
        // On a full ring the oldest record is dropped and n stays. With 3 slots, A and B fill it;
        // C then moves start to 1, leaving B and C.
        if (buf->end == buf->start) {
            if (++buf->start >= buf->nmax) buf->start = 0;
        } else {
            buf->n++;
        }
        return 1;
    }
    if (buf->n >= buf->nmax) {
        // Capacity goes 4096, 8192 and so on, computed in 64 bits so that doubling cannot overflow
        // before the limit is tested.
        const int64_t want = buf->nmax <= 0 ? kFirstCapacity : 2 * int64_t{buf->nmax};
        void* p = want > INT32_MAX ? nullptr
                                   : std::realloc(buf->data, static_cast<size_t>(want) * sizeof(plotsolrec_t));
        if (!p) {
            trace_log(1, "addsol: memory allocation error\n");
            // A failed realloc leaves the old block allocated, so it is freed here. All records
            // are lost, and the next call starts again from an empty buffer.
            std::free(buf->data);
            buf->data = nullptr;
            buf->n = buf->nmax = 0;
            return 0;
        }
        buf->data = static_cast<plotsolrec_t*>(p);
        buf->nmax = static_cast<int32_t>(want);
    }
    buf->data[buf->n++] = compactSolution(*sol);
    return 1;
}

plotsolrec_t* getsol(plotsolbuf_t* buf, int index) {
    trace_log(4, "getsol: index=%d\n", index);
    if (index < 0 || index >= buf->n || buf->nmax <= 0 || !buf->data) return nullptr;
    int k = buf->start + index;
    // One subtraction is enough, as start and index are both below nmax. In a ring of 3 with start
    // 2, index 1 is slot 0.
    if (k >= buf->nmax) k -= buf->nmax;
    return buf->data + k;
}

const plotsolrec_t* getsol(const plotsolbuf_t* buf, int index) {
    return getsol(const_cast<plotsolbuf_t*>(buf), index);
}

// Converts an engine buffer into the target and empties the source in every case, even when the
// allocation fails and the target stays without records.
void assignSolutionBuffer(plotsolbuf_t& target, solbuf_t& source) {
    freesolbuf(&target);
    target.cyclic = source.cyclic;
    const int n = source.n;
    const int cap = source.cyclic ? source.nmax : n;
    if (cap > 0) {
        target.data = static_cast<plotsolrec_t*>(std::calloc(static_cast<size_t>(cap), sizeof(plotsolrec_t)));
        if (!target.data) {
            trace_log(1, "assignSolutionBuffer: memory allocation error\n");
        } else {
            // The source is read in logical order, so a ring is unrolled and its oldest record
            // lands in slot 0.
            for (int i = 0; i < n; i++) target.data[i] = compactSolution(*getsol(&source, i));
            target.n = n;
            target.nmax = cap;
            target.start = 0;
            target.end = source.cyclic && n >= cap ? 0 : n;
        }
    }
    for (int i = 0; i < 3; i++) target.ref_pos[i] = source.ref_pos[i];
    freesolbuf(&source);
}

plotsolbuf_t takeSolutionBuffer(plotsolbuf_t& source) {
    plotsolbuf_t taken = source;
    // Clearing the source hands the block over, so it cannot be freed twice.
    source = plotsolbuf_t{};
    return taken;
}

void assignSolutionBuffer(plotsolbuf_t& target, plotsolbuf_t& source) {
    // Without this test, assigning a buffer to itself would free the block and then keep a pointer
    // to it.
    if (&target == &source) return;
    std::free(target.data);
    target = takeSolutionBuffer(source);
}

// Replaces the content of buf with the solutions of the files in time order. Returns 0 if none
// were read.
int readsolt(const char* const* files, int nfile, gnsstime_t ts, gnsstime_t te, double tint,
             int qflag, plotsolbuf_t* buf) {
    initsolbuf(buf, 0, 0);
    const solsink_t sink = {
        [](void* context, const solrec_t* sol) { return addsol(static_cast<plotsolbuf_t*>(context), sol); },
        [](const void* context) { return static_cast<int>(static_cast<const plotsolbuf_t*>(context)->n); },
        buf};
    readsolt_each(files, nfile, ts, te, tint, qflag, &sink, buf->ref_pos);
    const int n = buf->n;
    trace_log(4, "sort_solbuf: n=%d\n", n);
    if (n <= 0 || !buf->data) return 0;
    // Sorted by time as the engine sorts, equal times kept in file order.
    plotsolrec_t* d = buf->data;
    const auto earlier = [](const plotsolrec_t& a, const plotsolrec_t& b) {
        return a.time.time < b.time.time || (a.time.time == b.time.time && a.time.fraction < b.time.fraction);
    };
    if (!std::is_sorted(d, d + n, earlier)) std::stable_sort(d, d + n, earlier);
    // Doubling leaves spare room: 5000 records sit in 8192 slots until the block is cut to size
    // here.
    if (buf->nmax != n) {
        // Shrinking never fails for want of memory: the larger block is kept then.
        if (void* p = std::realloc(buf->data, static_cast<size_t>(n) * sizeof(plotsolrec_t))) {
            buf->data = static_cast<plotsolrec_t*>(p);
            buf->nmax = n;
        }
    }
    buf->start = 0;
    buf->end = n - 1;
    return 1;
}
