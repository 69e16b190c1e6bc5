/*
 * Judges a file by the suffix after its last dot, case-sensitively: "a.SBS" does not match.
 */
#include "plotting/impl/sbs_file_filter.h"

#include <QFileInfo>

namespace plotting::impl {

bool SbsFileFilter::matches(const QString& filePath) const {
    return QFileInfo(filePath).suffix() == QLatin1String("sbs");
}

}  // namespace plotting::impl
