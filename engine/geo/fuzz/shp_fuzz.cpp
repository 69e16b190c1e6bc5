// libFuzzer target of the shapefile reader. The input is the main file; its
// index is built here from the record headers found by walking the main file
// (the first 100 bytes as the index header), so that mutations of the records
// reach the shape readers instead of stopping at a mismatched index. An input
// starting with "SHX" carries its own index instead: "SHX", two bytes of main
// file length (little-endian), the main file, then the index.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The folder of a fuzzing process's two files, "shp_fuzz.<pid>.XXXXXX" in
// the temporary folder: removed with its files when the process ends
// normally (each job of the fork mode is a process of its own), and, when
// a process ended otherwise (a finding, a kill), by the next process of the
// target, which removes the folders of processes that are gone.
std::string g_dir;

std::string temp_base() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

void remove_folder(const std::string& dir) {
    ::unlink((dir + "/layer.shp").c_str());
    ::unlink((dir + "/layer.shx").c_str());
    ::rmdir(dir.c_str());
}

void remove_own_folder() {
    if (!g_dir.empty()) remove_folder(g_dir);
}

void remove_folders_of_gone_processes(const std::string& base) {
    DIR* d = ::opendir(base.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        int pid = 0;
        char rest[16];
        if (std::sscanf(e->d_name, "shp_fuzz.%d.%15s", &pid, rest) != 2 || pid <= 0) continue;
        if (::kill(pid, 0) == 0 || errno == EPERM) continue;
        remove_folder(base + "/" + e->d_name);
    }
    ::closedir(d);
}

const std::string& folder() {
    if (g_dir.empty()) {
        const std::string base = temp_base();
        remove_folders_of_gone_processes(base);
        std::string templ = base + "/shp_fuzz." + std::to_string(::getpid()) + ".XXXXXX";
        if (mkdtemp(&templ[0])) {
            g_dir = templ;
            std::atexit(remove_own_folder);
        }
    }
    return g_dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = folder();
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
