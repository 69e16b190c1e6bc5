// The SBAS-message-file kind of the result-file filters.
#pragma once

#include "plotting/result_file_filter.h"

namespace plotting::impl {

// SBAS message files: the suffix "sbs".
class SbsFileFilter : public ResultFileFilter {
public:
    bool matches(const QString& filePath) const override;
};

}  // namespace plotting::impl
