// Deep copies of the engine records and moves of solution buffers. Every
// operation of one table runs over the four deep types; releasing the copy
// and the source separately frees each array once (checked under ASan).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_records.h"

namespace {

// One array of a record: where it lives, its count and capacity, its bytes.
struct ArrayView {
    // The address is kept only to be compared, never read through, so a view stays usable after
    // its record is released.
    const void* data;
    int n, nmax;
    // A copy of the first n elements as raw bytes. Comparing bytes also works for patterns that
    // happen to form a NaN, which would not compare equal as numbers.
    std::string bytes;
};

template <typename T>
ArrayView view(const T* data, int n, int nmax) {
    // A null array or a count of 0 gives empty bytes. Slots between n and nmax are left out, so
    // differing spare capacity does not make two views differ in content.
    return {data, n, nmax,
            data && n > 0 ? std::string(reinterpret_cast<const char*>(data), sizeof(T) * size_t(n))
                          : std::string()};
}

// An array of n records filled with a pattern, with room for nmax.
template <typename T>
T* filledArray(int n, int nmax, int seed) {
    // Zeroed memory for all nmax elements. Only the first n get the pattern below, the rest stay
    // zero.
    T* a = static_cast<T*>(std::calloc(size_t(nmax), sizeof(T)));
    auto* bytes = reinterpret_cast<unsigned char*>(a);
    // Byte i holds (seed + 7i) modulo 256, so seed 1 gives 1, 8, 15 and seed 50 gives 50, 57, 64.
    // Two seeds that differ modulo 256 differ at each offset, so bytes left over from another
    // record show up.
    for (size_t i = 0; i < sizeof(T) * size_t(n); i++) bytes[i] = static_cast<unsigned char>(seed + i * 7);
    return a;
}

// What the table needs of each deep type.
struct DeepType {
    // The holder type is erased to void* so that one table can serve unrelated structs. The
    // functions of one entry must all cast to the type that its make created.
    std::string name;
    std::function<void*(int seed)> make;  // a new record with arrays of count 3, capacity 8
    std::function<void*(const void*)> copy;
    std::function<void(void*, const void*)> assign;
    std::function<void(void*)> release;  // arrays and the holder
    std::function<std::vector<ArrayView>(const void*)> arrays;
};

// The copy functions are overloaded: one returns a record, one assigns to a target. The parameter
// type here picks the returning form, while assigner picks the other. The result goes into a heap
// holder because release deletes the holder.
template <typename T>
std::function<void*(const void*)> copier(T (*copy)(const T&)) {
    return [copy](const void* s) -> void* { return new T(copy(*static_cast<const T*>(s))); };
}

template <typename T>
std::function<void(void*, const void*)> assigner(void (*assign)(T&, const T&)) {
    return [assign](void* t, const void* s) { assign(*static_cast<T*>(t), *static_cast<const T*>(s)); };
}

std::vector<DeepType> deepTypes() {
    std::vector<DeepType> types;
    types.push_back({"obsset_t",
                     [](int seed) -> void* {
                         // Value initialisation zeroes the members that are not set below.
                         auto* s = new obsset_t{};
                         s->data = filledArray<satobs_t>(3, 8, seed);
                         s->n = 3;
                         s->nmax = 8;
                         s->first_time = {1000 + seed, 0.5};
                         return s;
                     },
                     copier<obsset_t>(copyObsSet), assigner<obsset_t>(copyObsSet),
                     [](void* p) {
                         // Arrays first, then the holder: the array pointer is stored in the
                         // holder, and delete alone would not free what it points to.
                         free_obsset(static_cast<obsset_t*>(p));
                         delete static_cast<obsset_t*>(p);
                     },
                     [](const void* p) {
                         auto* s = static_cast<const obsset_t*>(p);
                         return std::vector<ArrayView>{view(s->data, s->n, s->nmax)};
                     }});
    types.push_back({"solstatlist_t",
                     [](int seed) -> void* {
                         auto* s = new solstatlist_t{};
                         s->data = filledArray<solstatrec_t>(3, 8, seed);
                         s->n = 3;
                         s->nmax = 8;
                         return s;
                     },
                     copier<solstatlist_t>(copySolStatList), assigner<solstatlist_t>(copySolStatList),
                     [](void* p) {
                         freesolstatbuf(static_cast<solstatlist_t*>(p));
                         delete static_cast<solstatlist_t*>(p);
                     },
                     [](const void* p) {
                         auto* s = static_cast<const solstatlist_t*>(p);
                         return std::vector<ArrayView>{view(s->data, s->n, s->nmax)};
                     }});
    types.push_back({"tleset_t",
                     [](int seed) -> void* {
                         auto* s = new tleset_t{};
                         s->data = filledArray<tlerec_t>(3, 8, seed);
                         s->n = 3;
                         s->nmax = 8;
                         return s;
                     },
                     copier<tleset_t>(copyTleSet), assigner<tleset_t>(copyTleSet),
                     [](void* p) {
                         releaseTleSet(*static_cast<tleset_t*>(p));
                         delete static_cast<tleset_t*>(p);
                     },
                     [](const void* p) {
                         auto* s = static_cast<const tleset_t*>(p);
                         return std::vector<ArrayView>{view(s->data, s->n, s->nmax)};
                     }});
    types.push_back({"navdata_t",
                     [](int seed) -> void* {
                         auto* s = new navdata_t();
                         // Each of the seven arrays gets its own seed, from seed to seed + 6, so
                         // their byte patterns differ from one another.
                         s->eph = filledArray<kepleph_t>(3, 8, seed), s->n = 3, s->nmax = 8;
                         s->geph = filledArray<gloeph_t>(3, 8, seed + 1), s->ng = 3, s->ngmax = 8;
                         s->seph = filledArray<sbaseph_t>(3, 8, seed + 2), s->ns = 3, s->nsmax = 8;
                         s->peph = filledArray<sp3epoch_t>(3, 8, seed + 3), s->ne = 3, s->nemax = 8;
                         s->pclk = filledArray<clkepoch_t>(3, 8, seed + 4), s->nc = 3, s->ncmax = 8;
                         s->alm = filledArray<almanac_t>(3, 8, seed + 5), s->na = 3, s->namax = 8;
                         s->fcb = filledArray<fcbepoch_t>(3, 8, seed + 6), s->nf = 3, s->nfmax = 8;
                         // TEC maps own their grids.
                         s->tec = static_cast<tecgrid_t*>(std::calloc(8, sizeof(tecgrid_t)));
                         // Three of eight map slots are in use; slots 3 to 7 stay zero, with null
                         // grid pointers.
                         s->nt = 3;
                         s->ntmax = 8;
                         for (int i = 0; i < 3; i++) {
                             tecgrid_t& m = s->tec[i];
                             // The maps have 2x3x1, 3x3x1 and 4x3x1 points, that is 6, 9 and 12.
                             // Different sizes reveal a copy that takes the dimensions of one map
                             // for another.
                             m.ndata[0] = 2 + i, m.ndata[1] = 3, m.ndata[2] = 1;
                             // Grids have no spare capacity. With seed 1 the data and rms patterns
                             // start at 1 and 6, 11 and 16, 21 and 26, so no two grids of a record
                             // begin alike.
                             m.data = filledArray<double>(m.ndata[0] * 3, m.ndata[0] * 3, seed + 10 * i);
                             m.rms = filledArray<float>(m.ndata[0] * 3, m.ndata[0] * 3, seed + 10 * i + 5);
                         }
                         // 1.19 in the source and 50.19 in the assignment target, so an assignment
                         // that skips this member is noticed.
                         s->lam[4][1] = 0.19 + seed;
                         s->leaps = 18;
                         return s;
                     },
                     [](const void* s) -> void* {
                         // Here the record is made first and the returned copy is assigned into
                         // it, unlike the other three types, which go through copier.
                         auto* c = new navdata_t();
                         *c = copyNavData(*static_cast<const navdata_t*>(s));
                         return c;
                     },
                     assigner<navdata_t>(copyNavData),
                     [](void* p) {
                         free_navdata(static_cast<navdata_t*>(p), NAV_ALL);
                         delete static_cast<navdata_t*>(p);
                     },
                     [](const void* p) {
                         auto* s = static_cast<const navdata_t*>(p);
                         std::vector<ArrayView> v = {
                             view(s->eph, s->n, s->nmax),   view(s->geph, s->ng, s->ngmax),
                             view(s->seph, s->ns, s->nsmax), view(s->peph, s->ne, s->nemax),
                             view(s->pclk, s->nc, s->ncmax), view(s->alm, s->na, s->namax),
                             view(s->fcb, s->nf, s->nfmax)};
                         // The maps without their grid pointers, then each grid.
                         std::string maps;
                         // A correct deep copy has other grid addresses than its source, so the
                         // raw bytes of the maps would never match. The pointers are cleared in a
                         // local m, which leaves the record itself alone.
                         for (int i = 0; i < s->nt; i++) {
                             tecgrid_t m = s->tec[i];
                             m.data = nullptr;
                             m.rms = nullptr;
                             maps.append(reinterpret_cast<const char*>(&m), sizeof m);
                         }
                         // Built by hand because view would take the bytes with the pointers still
                         // in them.
                         v.push_back({s->tec, s->nt, s->ntmax, maps});
                         for (int i = 0; i < s->nt; i++) {
                             // The number of points serves as both count and capacity, since a map
                             // has no separate capacity field for its grids.
                             const int points = s->tec[i].ndata[0] * s->tec[i].ndata[1] * s->tec[i].ndata[2];
                             v.push_back(view(s->tec[i].data, points, points));
                             v.push_back(view(s->tec[i].rms, points, points));
                         }
                         // Members outside the arrays are copied as they are.
                         v.push_back({nullptr, 0, 0,
                                      std::string(reinterpret_cast<const char*>(s->lam), sizeof s->lam) +
                                          std::to_string(s->leaps)});
                         return v;
                     }});
    return types;
}

// The copy holds the source's elements in arrays of its own, each with
// capacity equal to its count.
void expectDeepCopy(const DeepType& t, const void* copy, const void* source) {
    // Both lists come from the same function, so equal indices mean the same array. A filled
    // navdata_t gives 15 entries: seven arrays, the maps, six grids and the plain members.
    const auto c = t.arrays(copy), s = t.arrays(source);
    // A copy with another number of maps would give a list of another length. Stopping here keeps
    // the loop from indexing past the shorter one.
    ASSERT_EQ(c.size(), s.size());
    for (size_t i = 0; i < c.size(); i++) {
        EXPECT_EQ(c[i].bytes, s[i].bytes) << t.name << " array " << i;
        EXPECT_EQ(c[i].n, s[i].n) << t.name << " array " << i;
        // Entries without an address, such as the plain members of navdata_t, are done once bytes
        // and count match.
        if (!s[i].data) continue;
        EXPECT_NE(c[i].data, s[i].data) << t.name << " array " << i << " is shared";
        if (s[i].nmax > 0) {
            // The made records have count 3 and capacity 8, so the copy must show 3. A copy that
            // took over the source's capacity would show 8.
            EXPECT_EQ(c[i].nmax, s[i].n) << t.name << " array " << i << ": capacity = count";
        }
    }
}

TEST(EngineRecords, DeepCopiesOfEveryType) {
    for (const DeepType& t : deepTypes()) {
        SCOPED_TRACE(t.name);
        void* source = t.make(1);
        // The views hold copies of the bytes, so this stays a record of the initial state whatever
        // happens to the source later.
        const auto original = t.arrays(source);

        // Copy construction; the two are released separately.
        void* copy = t.copy(source);
        expectDeepCopy(t, copy, source);
        // The copy goes first while the source is still needed. If the two shared an array, the
        // later reads of the source would touch freed memory.
        t.release(copy);

        // Assignment onto a record with arrays of its own (released first).
        void* target = t.make(50);
        t.assign(target, source);
        expectDeepCopy(t, target, source);

        // Self-assignment changes nothing.
        t.assign(target, target);
        expectDeepCopy(t, target, source);

        // The source is untouched by all of it.
        const auto after = t.arrays(source);
        // The address is compared as well as the bytes, so a source whose array was replaced by an
        // equal one fails too. The capacity must still be 8, not the 3 of the copies.
        for (size_t i = 0; i < after.size(); i++) {
            EXPECT_EQ(after[i].data, original[i].data);
            EXPECT_EQ(after[i].bytes, original[i].bytes);
            EXPECT_EQ(after[i].nmax, original[i].nmax);
        }
        t.release(source);
        t.release(target);
    }
}

TEST(EngineRecords, EmptyRecordsCopyToEmptyRecords) {
    std::unique_ptr<navdata_t> empty(new navdata_t());
    std::unique_ptr<navdata_t> copy(new navdata_t());
    *copy = copyNavData(*empty);
    EXPECT_EQ(copy->eph, nullptr);
    EXPECT_EQ(copy->nmax, 0);
    // Frees the arrays only, of which there are none; the holder belongs to the unique_ptr.
    free_navdata(copy.get(), NAV_ALL);
    const obsset_t none{};
    obsset_t c = copyObsSet(none);
    EXPECT_EQ(c.data, nullptr);
    // Neither value is expected to be negative, so one sum checks that both are 0.
    EXPECT_EQ(c.n + c.nmax, 0);
    free_obsset(&c);
    EXPECT_EQ(allocateEngineArray<satobs_t>(0), nullptr) << "a count of 0 is no failure";
}

TEST(EngineRecords, SolutionBuffersMove) {
    solbuf_t source{};
    initsolbuf(&source, 1, 5);
    source.ref_pos[0] = 1.5;
    // Remembered before the move, because the move empties the source. The same address afterwards
    // shows that the records were handed over and not copied.
    solrec_t* records = source.data;
    // The comparison with this block covers padding bytes too, so the emptied buffer must be zero
    // throughout and not just member by member.
    const std::vector<unsigned char> zeros(sizeof(solbuf_t), 0);

    solbuf_t taken = takeSolutionBuffer(source);
    EXPECT_EQ(taken.data, records);
    EXPECT_EQ(taken.nmax, 5);
    EXPECT_EQ(taken.ref_pos[0], 1.5);
    EXPECT_EQ(std::memcmp(&source, zeros.data(), sizeof source), 0) << "the source is all zeros";
    freesolbuf(&source);  // harmless on the emptied source

    solbuf_t target{};
    assignSolutionBuffer(target, taken);
    EXPECT_EQ(target.data, records);
    EXPECT_EQ(std::memcmp(&taken, zeros.data(), sizeof taken), 0);
    // Without a check for this case, emptying the source after the move would also empty the
    // target.
    assignSolutionBuffer(target, target);
    EXPECT_EQ(target.data, records) << "moving onto itself does nothing";
    // The one record array ends up in target and is freed here. The buffer taken was emptied by
    // the move, so the next call finds nothing to free.
    freesolbuf(&target);
    freesolbuf(&taken);
}

TEST(EngineRecordsDeathTest, FailedAllocationEndsTheProgram) {
    // 2^50 records of 192 bytes; and 2^60 of them, whose size exceeds 64 bits.
    static_assert(sizeof(satobs_t) == 192, "the sizes below assume 192-byte records");
    volatile size_t shift = 50;  // not a constant: the compiler would object to the size
    // The death test runs the statement in a child process and matches the pattern against its
    // error output, so this test goes on afterwards. The size is 2^50 * 192 = 3 * 2^56, which
    // still fits 64 bits, so the multiplication is right and the allocation itself must fail.
    EXPECT_DEATH(allocateEngineArray<satobs_t>(size_t(1) << shift),
                 "Fatal: failed to allocate 216172782113783808 bytes\\.\n");
    shift = 60;
    // 2^60 * 192 = 3 * 2^66, a multiple of 2^64: in 64-bit arithmetic the product wraps to 0. The
    // request must be refused before such a size reaches the allocator, and the message must still
    // print the full number.
    EXPECT_DEATH(allocateEngineArray<satobs_t>(size_t(1) << shift),
                 "Fatal: failed to allocate 221360928884514619392 bytes\\.\n");
}

}  // namespace
