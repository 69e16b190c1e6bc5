// Engine option records.
#include "common/options.h"

#include <cstring>

namespace {

constexpr solfmtopt_t make_solfmtopt_default() {
    solfmtopt_t opt;
    opt.separator[0] = ' ';
    opt.separator[1] = '\0';
    return opt;
}

}  // namespace

// External linkage comes from the header's extern declaration; a constexpr alone would stay local
// to this source file.
constexpr solfmtopt_t solfmtopt_default = make_solfmtopt_default();

const char* solfmt_separator(const solfmtopt_t* opt) {
    if (!opt || opt->separator[0] == '\0') return " ";
    if (!std::memchr(opt->separator, '\0', sizeof opt->separator)) return " ";  // unterminated
    if (opt->separator[0] == '\\' && opt->separator[1] == 't' && opt->separator[2] == '\0') return "\t";
    // The result points into the caller's record, so it must not outlive it.
    return opt->separator;
}

int solfmt_time_decimals(const solfmtopt_t* opt) {
    if (!opt || opt->time_decimals < 0) return 0;
    // For example, 25 becomes 20, while -1 has already returned 0.
    return opt->time_decimals > TIME_DECIMALS_MAX ? TIME_DECIMALS_MAX : opt->time_decimals;
}
