// libFuzzer target of the shapefile reader. The input is the main file; its
// index is built here from the record headers found by walking the main file
// (the first 100 bytes as the index header), so that mutations of the records
// reach the shape readers instead of stopping at a mismatched index. An input
// starting with "SHX" carries its own index instead: "SHX", two bytes of main
// file length (little-endian), the main file, then the index.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "geo/shapefile.h"

namespace {

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

void put_be32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

std::string index_of(const uint8_t* shp, size_t size) {
    if (size < 100) return std::string(reinterpret_cast<const char*>(shp), size);
    std::string shx(reinterpret_cast<const char*>(shp), 100);
    for (size_t pos = 100, n = 0; pos + 8 <= size && n < 4096; n++) {
        const uint32_t words = be32(shp + pos + 4);
        put_be32(shx, static_cast<uint32_t>(pos / 2));
        put_be32(shx, words);
        if (words > (size - pos) / 2) break;
        pos += 8 + size_t(words) * 2;
    }
    return shx;
}

bool write_file(const std::string& path, const void* data, size_t size) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    const bool ok = std::fwrite(data, 1, size, fp) == size;
    return std::fclose(fp) == 0 && ok;
}

// The folder of one input's two files, made for the input and removed after
// it: a fuzzing process ends in ways that run no clean-up of its own (the
// fork mode's jobs, a finding), and the temporary folder must not fill up
// with folders of ended processes.
class InputFolder {
public:
    InputFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/shp_fuzz.XXXXXX";
        if (mkdtemp(&templ[0])) dir_ = templ;
    }
    ~InputFolder() {
        if (dir_.empty()) return;
        ::unlink((dir_ + "/layer.shp").c_str());
        ::unlink((dir_ + "/layer.shx").c_str());
        ::rmdir(dir_.c_str());
    }
    const std::string& path() const { return dir_; }

private:
    std::string dir_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const InputFolder folder;
    const std::string& dir = folder.path();
    if (dir.empty()) return 0;
    const uint8_t* shp = data;
    size_t shp_size = size;
    std::string shx;
    if (size >= 5 && data[0] == 'S' && data[1] == 'H' && data[2] == 'X') {
        shp = data + 5;
        shp_size = std::min<size_t>(data[3] | (size_t(data[4]) << 8), size - 5);
        shx.assign(reinterpret_cast<const char*>(shp + shp_size), size - 5 - shp_size);
    } else {
        shx = index_of(shp, shp_size);
    }
    const std::string main_path = dir + "/layer.shp";
    if (!write_file(main_path, shp, shp_size) || !write_file(dir + "/layer.shx", shx.data(), shx.size())) return 0;
    static gisdata_t gis{};
    gis_read(main_path.c_str(), &gis, static_cast<int>(size % GIS_MAX_LAYERS));
    gis_clear_layers(&gis);
    return 0;
}
