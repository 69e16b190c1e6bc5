// Decompression of input files into private temporary copies, as their
// names ask for it: gzip (".gz", in process with zlib), compress, pack and
// single-member zip (".Z", ".z", ".zip", through the gzip program), a tar
// archive's member of the archive's own name (".tar", in process) and compact
// RINEX (".yyd", ".crx", the in-process Hatanaka decoder), one after another
// ("x.21d.gz", "x.21o.tar.gz").
//
// The stages are streamed into one another and into the copy, so that no
// intermediate file is made and hostile input is stopped early:
//   - the copy holds at most UNCOMPRESS_MAX_RATIO times the compressed
//     file's size, never less than UNCOMPRESS_MIN_LIMIT and never more than
//     UNCOMPRESS_MAX_BYTES, and it is bounded by the free space of the
//     temporary folder (a reserve is always left free);
//   - a caller may look at the first bytes of the uncompressed text before
//     anything is written (a RINEX reader checks for a RINEX header there),
//     so that a small file that unpacks into gigabytes of anything else is
//     refused after its first megabytes, and at the rest of the text as it
//     passes (a RINEX reader refuses a body without records there);
//   - the compressed file is opened without blocking, must be a regular
//     file and is read as far as it was long when it was opened.
// A file refused on the way is noted for the job (common/input_notes.h).
// A header probe unpacks only the head of the text (vav_uncompress_head).
// Copies live in private folders "vav_uncompress.<pid>-<start>.XXXXXX" of the
// temporary folder ($TMPDIR, else /tmp): <pid> and <start> (its start time
// in clock ticks since boot) name the process that made the folder, so that
// the folders of a process killed while it unpacked are found and removed by
// the next process of the program (vav_uncompress_sweep).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A look at the first bytes of the uncompressed text, before any of it is
// written. `accept` gets the first `size` bytes (`head_size`, or the whole
// text when it is shorter: `whole` is then true) and returns true when they
// may be the file the caller expects; otherwise it writes the reason into
// `reason` (UNCOMPRESS_REASON_LEN bytes) and the file is refused.
constexpr size_t UNCOMPRESS_REASON_LEN = 256;
struct uncompress_check_t {
    bool (*accept)(const char* data, size_t size, bool whole, void* user, char* reason);
    void* user;
    size_t head_size;
    // Optional: sees the whole text in order, the head included, once
    // `accept` took the head; false (with the reason) refuses the file there.
    bool (*body)(const char* data, size_t size, void* user, char* reason);
};

// Bounds of a copy: UNCOMPRESS_MAX_RATIO times the compressed size, at least
// UNCOMPRESS_MIN_LIMIT, at most UNCOMPRESS_MAX_BYTES (real RINEX packs
// 4 to 8 times with gzip, some 20 times with compact RINEX and gzip; a
// day of 1 Hz multi-system observations is near 1 GiB of text).
constexpr uint64_t UNCOMPRESS_MAX_RATIO = 64;
constexpr uint64_t UNCOMPRESS_MIN_LIMIT = uint64_t{16} << 20;
constexpr uint64_t UNCOMPRESS_MAX_BYTES = uint64_t{4} << 30;

// Uncompresses by the file name's extension (case-insensitive) into a new
// private folder, never beside the file; the copy's path goes into
// `uncompressed` (MAX_PATH_LEN). 1 uncompressed, 0 not compressed, -1 error
// (a level-2 trace names the file and the reason; nothing is left behind).
// After reading the copy the caller removes it with vav_uncompress_cleanup.
int vav_uncompress(const char* file, char* uncompressed);
// The same with a look at the text (check may be null); the reason of a
// failure goes into `reason` (UNCOMPRESS_REASON_LEN bytes, may be null).
int vav_uncompress_checked(const char* file, char* uncompressed, const uncompress_check_t* check, char* reason);

// Unpacks only the first `head_size` bytes of the text into `head` (all of
// it when shorter), in memory: the rest of the file is never unpacked. 1
// unpacked, 0 when the name asks for no uncompression, -1 on failure (the
// reason in `reason`, which may be null; a level-2 trace).
int vav_uncompress_head(const char* file, size_t head_size, std::string* head, char* reason);

// Removes a copy made by vav_uncompress with its private folder. Does nothing
// for any other path, so it may be called whatever vav_uncompress returned.
void vav_uncompress_cleanup(const char* uncompressed);

// Lowers (or raises) UNCOMPRESS_MAX_BYTES for this process, for tests; 0
// restores it.
void vav_uncompress_set_limit(uint64_t bytes);

// Removes the private folders of the temporary folder that processes of this
// user made and that outlived them (a process killed while it unpacked):
// only folders named as above, owned by this user, whose process is gone (no
// process of that id, or one started at another time). Folders of live
// processes, of other users and of other programs are left alone. Returns
// the number removed. vav_uncompress_sweep_once runs it once per process;
// every uncompression and the RINEX file driver call it.
int vav_uncompress_sweep(void);
void vav_uncompress_sweep_once(void);
