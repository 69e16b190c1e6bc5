// Test helpers around the navigation data set, shared by the navigation and
// RINEX tests: a heap set released with the test, record arrays filled from
// vectors, and calendar times.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/gnsstime.h"
#include "nav/navdata.h"

// A heap navigation set whose arrays are released with the test.
struct NavSet {
    std::unique_ptr<navdata_t> nav = std::make_unique<navdata_t>();
    ~NavSet() { free_navdata(nav.get(), NAV_ALL); }
    navdata_t* operator->() { return nav.get(); }
    navdata_t* get() { return nav.get(); }
};

// A malloc'ed copy of the records (one zeroed record for an empty vector),
// to be released by free_navdata.
template <typename T>
T* heap_copy(const std::vector<T>& v) {
    T* p = static_cast<T*>(std::calloc(std::max<size_t>(v.size(), 1), sizeof(T)));
    if (!v.empty()) std::memcpy(p, v.data(), v.size() * sizeof(T));
    return p;
}

// Replace the set's ephemeris arrays by the given records.
inline void set_eph(navdata_t* nav, const std::vector<kepleph_t>& v) {
    std::free(nav->eph);
    nav->eph = heap_copy(v);
    nav->n = nav->nmax = static_cast<int32_t>(v.size());
}
inline void set_geph(navdata_t* nav, const std::vector<gloeph_t>& v) {
    std::free(nav->geph);
    nav->geph = heap_copy(v);
    nav->ng = nav->ngmax = static_cast<int32_t>(v.size());
}
inline void set_seph(navdata_t* nav, const std::vector<sbaseph_t>& v) {
    std::free(nav->seph);
    nav->seph = heap_copy(v);
    nav->ns = nav->nsmax = static_cast<int32_t>(v.size());
}

inline gnsstime_t calendar(double y, double mo, double d, double h, double mi, double s) {
    return gnsstime_from_calendar({y, mo, d, h, mi, s});
}
