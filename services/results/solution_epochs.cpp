#include "services/results/solution_epochs.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "common/paths.h"
#include "geo/coordinates.h"
#include "services/results/coordinates.h"
#include "services/results/input_files.h"
#include "solution/solution_in.h"

namespace daravowrapper {

namespace {

constexpr int64_t NS_PER_MS = 1000000;
constexpr int64_t MS_PER_S = 1000;

// Division rounding toward minus infinity, so that the remainder of a count
// before 1970 still gives a fraction in [0, 1).
int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Milliseconds of a fraction of a second, halves away from zero; 1000 for a
// fraction that rounds up to the next second.
int64_t fractionMilliseconds(double fraction) { return std::llround(fraction * 1000.0); }

gnsstime_t fromMilliseconds(int64_t milliseconds) {
    const int64_t seconds = floorDiv(milliseconds, MS_PER_S);
    gnsstime_t t{};
    t.time = seconds;
    t.fraction = static_cast<double>(milliseconds - seconds * MS_PER_S) / 1000.0;
    return t;
}

constexpr int64_t GPS_EPOCH_MS = GPS_EPOCH_UNIX_SECONDS * MS_PER_S;

struct SolbufRelease {
    solbuf_t* buf;
    ~SolbufRelease() { freesolbuf(buf); }
};

// Latitude, longitude (deg) and height (m) of a record; an ENU baseline is
// placed at the buffer's reference position.
Vector3 solutionPosition(const solrec_t& sol, const double* referenceEcef) {
    const Vector3 first{sol.pos_vel[0], sol.pos_vel[1], sol.pos_vel[2]};
    switch (sol.type) {
        case SOLCOORD_ECEF: return ecefToLlh(first);
        case SOLCOORD_ENU_BASELINE:
            return ecefToLlh(enuToEcef(first, {referenceEcef[0], referenceEcef[1], referenceEcef[2]}));
        default: return {0.0, 0.0, 0.0};
    }
}

// East/north/up covariance (3x3) of an ECEF record at its own position.
void solutionEnuCovariance(const solrec_t& sol, const Vector3& llh, double* Q) {
    const float* c = sol.pos_cov;            // xx, yy, zz, xy, yz, zx
    const double P[9] = {c[0], c[3], c[5],   //
                         c[3], c[1], c[4],   //
                         c[5], c[4], c[2]};  // symmetric: row and column order agree
    const double pos[3] = {degreesToRadians(llh[0]), degreesToRadians(llh[1]), llh[2]};
    cov_ecef_to_enu(pos, P, Q);
}

// East, north and up variances of a record.
Vector3 solutionVariances(const solrec_t& sol, const Vector3& llh) {
    switch (sol.type) {
        case SOLCOORD_ECEF: {
            double Q[9];
            solutionEnuCovariance(sol, llh, Q);
            return {Q[0], Q[4], Q[8]};
        }
        case SOLCOORD_ENU_BASELINE: return {sol.pos_cov[0], sol.pos_cov[1], sol.pos_cov[2]};
        default: return {0.0, 0.0, 0.0};
    }
}

// A regular file that does not begin as a RINEX file. The solution reader
// takes what it can from any text, and lines of a RINEX header or body can
// read like solution lines.
bool isSolutionFileCandidate(const std::string& path) {
    if (inputFileProblem(path)) return false;
    // Opened as the engine opens it: a FIFO put in its place since is
    // refused, not waited for.
    FILE* fp = fopen_input(path.c_str());
    if (!fp) return false;
    char first[128] = "";
    const bool got = std::fgets(first, sizeof first, fp) != nullptr;
    std::fclose(fp);
    return !got || std::strstr(first, "RINEX VERSION / TYPE") == nullptr;
}

}  // namespace

std::vector<SolutionEpoch> readSolutionEpochs(std::string path) {
    std::vector<SolutionEpoch> epochs;
    if (!isSolutionFileCandidate(path)) return epochs;
    // The buffer carries an 8 KiB line: keep it off the stack.
    auto buf = std::make_unique<solbuf_t>();
    SolbufRelease release{buf.get()};

    const char* files[] = {path.c_str()};
    if (!readsol(files, 1, buf.get())) return epochs;

    epochs.reserve(static_cast<size_t>(buf->n));
    for (int i = 0; i < buf->n; ++i) {
        const solrec_t& sol = buf->data[i];
        const Vector3 llh = solutionPosition(sol, buf->ref_pos);
        const Vector3 var = solutionVariances(sol, llh);
        SolutionEpoch epoch{};
        epoch.latitude = llh[0];
        epoch.longitude = llh[1];
        epoch.height = llh[2];
        epoch.quality = qualityFlagOf(sol.status);
        epoch.time = toGpsNanoseconds(sol.time);
        epoch.varEast = var[0];
        epoch.varNorth = var[1];
        epoch.varUp = var[2];
        epochs.push_back(epoch);
    }
    return epochs;
}

int64_t toGpsNanoseconds(gnsstime_t time) {
    return (time.time * MS_PER_S + fractionMilliseconds(time.fraction) - GPS_EPOCH_MS) * NS_PER_MS;
}

gnsstime_t fromGpsNanoseconds(int64_t nanoseconds) {
    return fromMilliseconds(floorDiv(nanoseconds, NS_PER_MS) + GPS_EPOCH_MS);
}

int64_t toUnixNanoseconds(gnsstime_t time) {
    return (time.time * MS_PER_S + fractionMilliseconds(time.fraction)) * NS_PER_MS;
}

gnsstime_t fromUnixNanoseconds(int64_t nanoseconds) {
    return fromMilliseconds(floorDiv(nanoseconds, NS_PER_MS));
}

uint8_t qualityFlagOf(uint8_t solutionStatus) {
    switch (solutionStatus) {
        case SOLQ_FIX: return QUALITY_FIX;
        case SOLQ_FLOAT: return QUALITY_FLOAT;
        case SOLQ_SINGLE: return QUALITY_SINGLE;
        default: return QUALITY_NONE;
    }
}

uint8_t qualityFlagToStatus(uint8_t qualityFlag) {
    switch (qualityFlag) {
        case QUALITY_FIX: return SOLQ_FIX;
        case QUALITY_FLOAT: return SOLQ_FLOAT;
        case QUALITY_SINGLE: return SOLQ_SINGLE;
        default: return SOLQ_NONE;
    }
}

}  // namespace daravowrapper
