// libFuzzer target of the JPEG metadata reader of the geotagging service:
// the input is split into its segments (JpegFile::parse) and its XMP packet
// and the fields of its EXIF GPS directory are read. A file that parses is
// given back byte for byte (bytes()), as the editor promises for every byte
// it does not change: a difference stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/geotagging/jpeg_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using daravowrapper::geotagging::jpeg::JpegFile;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto file = JpegFile::parse(bytes);
    if (!file) return 0;
    file->xmpPacket();
    file->hasExif();
    file->gpsFields();
    if (file->bytes() != bytes) {
        std::fprintf(stderr, "the parsed file is not given back unchanged\n");
        std::abort();
    }
    return 0;
}
