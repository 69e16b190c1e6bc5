// The navigation-file kind of the result-file filters.
#pragma once

#include "plotting/result_file_filter.h"

namespace plotting::impl {

// Navigation files: a RINEX 2 suffix of two digits and one of C G H I L N Q P
// (either case), the suffixes nav, gnav, hnav, qnav, lnav and cnav, and ".rnx"
// files whose header says navigation data.
class NavFilesFilter : public ResultFileFilter {
public:
    bool matches(const QString& filePath) const override;
};

}  // namespace plotting::impl
