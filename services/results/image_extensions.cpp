/*
 * Looks up extension lists in one constant table that is built on first use; callers receive
 * copies.
 */
#include "services/results/image_extensions.h"

#include <map>

namespace daravowrapper {

namespace {

const std::map<ImageKind, std::vector<std::string>>& extensionTable() {
    static const std::map<ImageKind, std::vector<std::string>> table = {
        {ImageKind::Jpeg, {".jpg", ".jpeg", ".jfif", ".pjpeg", ".pjp"}},
        {ImageKind::Tiff, {".tif", ".tiff"}},
    };
    return table;
}

}  // namespace

std::vector<std::string> imageExtensions(ImageKind kind) {
    const auto& table = extensionTable();
    // All has no row of its own: the lists are joined in the map's key order, so the JPEG
    // extensions come before the TIFF ones.
    if (kind == ImageKind::All) {
        std::vector<std::string> all;
        for (const auto& row : table) all.insert(all.end(), row.second.begin(), row.second.end());
        return all;
    }
    const auto found = table.find(kind);
    return found == table.end() ? std::vector<std::string>{} : found->second;
}

}  // namespace daravowrapper
