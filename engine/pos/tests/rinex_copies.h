// Modified copies of RINEX 2 GPS observation files for the timing tests of
// the relative filter: a receiver that samples a little earlier or later
// (every observation moved along its own Doppler), epoch tags that move
// while the observations stay (a converter's clock-steering artefact), and
// a receiver clock re-expressed by a constant (tag, codes and phases move
// together, which describes the very same measurements).
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/gnsstime.h"
#include "geo/constants.h"

namespace pos_test {

// How one epoch of the copy differs from the original (s).
struct EpochEdit {
    double sample = 0.0;  // sampled this much later: tag + dt, L - D*dt, codes - lambda1*D1*dt
    double tag = 0.0;     // the epoch line alone moves; the observations stay
    double clock = 0.0;   // receiver clock reads dt more: tag + dt, codes + c*dt, phases + f*dt
    bool no_doppler = false;  // the Doppler fields are left empty
};

namespace rinex_copy_detail {

constexpr double F1 = 1575.42e6, F2 = 1227.60e6, F5 = 1176.45e6;

struct Field {
    bool has = false;
    double value = 0.0;
    char lli = ' ', ss = ' ';
};
struct SatData {
    std::string id;
    std::vector<Field> f;
};
struct Epoch {
    calendar_t cal{};
    int flag = 0;
    std::vector<SatData> sats;
    std::vector<std::string> special;  // lines of event epochs, copied as they are
    std::string tail;                  // receiver clock offset field and beyond
};

// Reads one line without its carriage return (files written on Windows).
inline bool next_line(std::istream& in, std::string& l) {
    if (!std::getline(in, l)) return false;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return true;
}

inline std::string pad(std::string s, size_t n) {
    if (s.size() < n) s.resize(n, ' ');
    return s;
}

// Carrier frequency of an observation type (0: not a range or phase).
inline double type_freq(const std::string& t) {
    if (t.size() < 2) return 0.0;
    switch (t[1]) {
    case '1': return F1;
    case '2': return F2;
    case '5': return F5;
    default: return 0.0;
    }
}

}  // namespace rinex_copy_detail

// Writes a copy of the RINEX 2 GPS observation file `src` into `dst` in
// which epoch i (0-based, in file order) is edited by edit(i). Where a
// satellite's L1 Doppler is missing (the first epoch of an arc), the phase
// rate of its neighbouring epochs stands in for it.
inline void write_rinex2_copy(const std::string& src, const std::string& dst,
                              const std::function<EpochEdit(int)>& edit) {
    using namespace rinex_copy_detail;
    std::ifstream in(src);
    ASSERT_TRUE(in) << src;
    std::vector<std::string> header, types;
    for (std::string l; rinex_copy_detail::next_line(in, l);) {
        header.push_back(l);
        const std::string label = l.size() > 60 ? l.substr(60) : "";
        if (label.rfind("# / TYPES OF OBSERV", 0) == 0) {
            for (size_t c = 10; c + 2 <= 60 && c + 2 <= l.size(); c += 6) {
                std::string t = l.substr(c, 2);
                if (t != "  ") types.push_back(t);
            }
        }
        if (label.rfind("END OF HEADER", 0) == 0) break;
    }
    const int nt = (int)types.size();
    ASSERT_GT(nt, 0) << "no observation types in " << src;
    int iD1 = -1, iL1 = -1;
    for (int k = 0; k < nt; k++) {
        if (types[k] == "D1") iD1 = k;
        if (types[k] == "L1") iL1 = k;
    }
    ASSERT_GE(iD1, 0) << "no D1 in " << src;
    ASSERT_GE(iL1, 0) << "no L1 in " << src;

    std::vector<Epoch> epochs;
    std::string l;
    while (next_line(in, l)) {
        if (l.size() < 32) continue;
        Epoch ep;
        ep.cal.year = std::atof(l.substr(1, 2).c_str());
        ep.cal.year += ep.cal.year < 80 ? 2000 : 1900;
        ep.cal.month = std::atof(l.substr(4, 2).c_str());
        ep.cal.day = std::atof(l.substr(7, 2).c_str());
        ep.cal.hour = std::atof(l.substr(10, 2).c_str());
        ep.cal.minute = std::atof(l.substr(13, 2).c_str());
        ep.cal.second = std::atof(l.substr(15, 11).c_str());
        ep.flag = std::atoi(l.substr(28, 1).c_str());
        const int n = std::atoi(l.substr(29, 3).c_str());
        ep.tail = l.size() > 68 ? l.substr(68) : "";
        if (ep.flag > 1) {
            for (int k = 0; k < n && next_line(in, l); k++) ep.special.push_back(l);
            epochs.push_back(ep);
            continue;
        }
        std::string ids = pad(l, 68).substr(32, 36);
        while ((int)ids.size() / 3 < n && next_line(in, l)) ids += pad(l, 68).substr(32, 36);
        for (int s = 0; s < n; s++) {
            SatData sd;
            sd.id = ids.substr(3 * s, 3);
            if (sd.id[0] == ' ') sd.id[0] = 'G';
            sd.f.resize(nt);
            std::string line;
            for (int k = 0; k < nt; k++) {
                if (k % 5 == 0) {
                    if (!next_line(in, line)) line.clear();
                    line = pad(line, 80);
                }
                const std::string fld = line.substr(16 * (k % 5), 16);
                const std::string num = fld.substr(0, 14);
                if (num.find_first_not_of(' ') != std::string::npos) {
                    sd.f[k].has = true;
                    sd.f[k].value = std::atof(num.c_str());
                }
                sd.f[k].lli = fld[14];
                sd.f[k].ss = fld[15];
            }
            ep.sats.push_back(sd);
        }
        epochs.push_back(ep);
    }

    // L1 Doppler of each satellite at each epoch, or the phase rate of the
    // neighbouring epochs where the receiver gave none.
    auto find = [&](const Epoch& e, const std::string& id) -> const SatData* {
        for (const auto& s : e.sats)
            if (s.id == id) return &s;
        return nullptr;
    };
    auto secs = [](const Epoch& e) { return gnsstime_from_calendar(e.cal); };
    auto doppler = [&](size_t i, const SatData& s, double* d) {
        if (s.f[iD1].has && s.f[iD1].value != 0.0) {
            *d = s.f[iD1].value;
            return true;
        }
        for (size_t j : {i + 1, i - 1}) {
            if (j >= epochs.size() || !s.f[iL1].has) continue;
            const SatData* o = find(epochs[j], s.id);
            if (!o || !o->f[iL1].has) continue;
            const double dt = gnsstime_diff(secs(epochs[j]), secs(epochs[i]));
            if (std::fabs(dt) > 1.5 || dt == 0.0) continue;
            *d = -(o->f[iL1].value - s.f[iL1].value) / dt;
            return true;
        }
        return false;
    };

    std::ofstream out(dst);
    ASSERT_TRUE(out) << dst;
    for (const auto& h : header) out << h << "\n";
    char buf[128];
    for (size_t i = 0; i < epochs.size(); i++) {
        Epoch ep = epochs[i];
        const EpochEdit ed = edit((int)i);
        const gnsstime_t t = gnsstime_add(secs(ep), ed.sample + ed.tag + ed.clock);
        const calendar_t c = gnsstime_to_calendar(t);
        // Seconds rounded to the 7 decimals of the epoch line, carried.
        double sec = std::round(c.second * 1e7) / 1e7;
        calendar_t cw = c;
        cw.second = 0.0;
        gnsstime_t tm = gnsstime_from_calendar(cw);
        if (sec >= 60.0) {
            tm = gnsstime_add(tm, 60.0);
            sec -= 60.0;
        }
        cw = gnsstime_to_calendar(tm);
        std::snprintf(buf, sizeof buf, " %02d %2d %2d %2d %2d%11.7f  %d%3d", (int)cw.year % 100, (int)cw.month,
                      (int)cw.day, (int)cw.hour, (int)cw.minute, sec, ep.flag,
                      (int)(ep.flag > 1 ? ep.special.size() : ep.sats.size()));
        std::string line = buf;
        if (ep.flag > 1) {
            out << line << "\n";
            for (const auto& s : ep.special) out << s << "\n";
            continue;
        }
        for (size_t s = 0; s < ep.sats.size(); s++) {
            if (s > 0 && s % 12 == 0) {
                if (s == 12 && !ep.tail.empty()) line = pad(line, 68) + ep.tail;
                out << line << "\n";
                line = std::string(32, ' ');
            }
            line += ep.sats[s].id;
        }
        if (ep.sats.size() <= 12 && !ep.tail.empty()) line = pad(line, 68) + ep.tail;
        out << line << "\n";
        for (auto& sd : ep.sats) {
            double d1 = 0.0;
            const bool have_d = doppler(i, epochs[i].sats[&sd - ep.sats.data()], &d1);
            std::string row;
            for (int k = 0; k < nt; k++) {
                Field f = sd.f[k];
                const char kind = types[k][0];
                const double fr = type_freq(types[k]);
                if (f.has && f.value != 0.0 && fr > 0.0) {
                    if (kind == 'L') {
                        if (ed.sample != 0.0 && have_d) f.value -= d1 * fr / F1 * ed.sample;
                        f.value += fr * ed.clock;
                    } else if (kind == 'C' || kind == 'P') {
                        if (ed.sample != 0.0 && have_d) f.value -= d1 * CLIGHT / F1 * ed.sample;
                        f.value += CLIGHT * ed.clock;
                    }
                    // A sampled copy cannot move an observation without a
                    // Doppler: it is left out.
                    if (ed.sample != 0.0 && !have_d && (kind == 'L' || kind == 'C' || kind == 'P')) f.has = false;
                }
                if (kind == 'D' && ed.no_doppler) f = Field{};
                if (f.has) {
                    std::snprintf(buf, sizeof buf, "%14.3f%c%c", f.value, f.lli, f.ss);
                    row += buf;
                } else {
                    row += std::string(14, ' ') + f.lli + f.ss;
                }
                if (k % 5 == 4 || k == nt - 1) {
                    while (!row.empty() && row.back() == ' ') row.pop_back();
                    out << row << "\n";
                    row.clear();
                }
            }
        }
    }
}

}  // namespace pos_test
