// Helpers shared by the tests of engine/pos: GPS times of calendar dates,
// owners of a navigation data set and of filter records, and the reader of
// XYZ solution files written with GPS week and time of week.
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "nav/navdata.h"
#include "pos/rtkctrl.h"

namespace pos_test {

// GPS time of a calendar date and time of day.
inline gnsstime_t gpst(int y, int mo, int d, int h, int mi, double s) {
    return gnsstime_from_calendar(calendar_t{double(y), double(mo), double(d), double(h), double(mi), s});
}

// A navigation data set that frees its arrays with the record.
struct NavFree {
    void operator()(navdata_t* nav) const {
        free_navdata(nav, NAV_ALL);
        delete nav;
    }
};
using NavPtr = std::unique_ptr<navdata_t, NavFree>;

// A filter record on the heap, initialised for the options and released
// with rtkfree.
struct Filter {
    explicit Filter(const procopt_t& opt) : rtk(static_cast<rtkctrl_t*>(std::calloc(1, sizeof(rtkctrl_t)))) {
        rtkinit(rtk, &opt);
    }
    ~Filter() {
        rtkfree(rtk);
        std::free(rtk);
    }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;
    rtkctrl_t* operator->() { return rtk; }
    rtkctrl_t* rtk;
};

// A filter record from vav_new, released with vav_delete.
struct RtkDelete {
    void operator()(rtkctrl_t* rtk) const { vav_delete(rtk); }
};
using RtkPtr = std::unique_ptr<rtkctrl_t, RtkDelete>;

// One line of an XYZ solution file written with week and time of week.
struct XyzLine {
    double tow;  // s of the week
    double xyz[3];
    int q;
};

// The solution lines of such a file; "Time mark is not valid" lines go to
// *invalid when it is given, and are skipped otherwise.
inline std::vector<XyzLine> read_xyz_lines(const std::string& path, std::vector<std::string>* invalid = nullptr) {
    std::vector<XyzLine> out;
    std::ifstream in(path);
    std::string s;
    while (std::getline(in, s)) {
        if (s.empty() || s[0] == '%') continue;
        if (s.find("Time mark is not valid") != std::string::npos) {
            if (invalid) invalid->push_back(s);
            continue;
        }
        std::istringstream ls(s);
        int week;
        XyzLine l{};
        ls >> week >> l.tow >> l.xyz[0] >> l.xyz[1] >> l.xyz[2] >> l.q;
        out.push_back(l);
    }
    return out;
}

}  // namespace pos_test
