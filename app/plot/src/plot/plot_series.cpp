// Solution series and positions: layers turned into local east/north/up
// series about the plot origin, their differences and rates, picking of
// solutions under the pointer, and the time axis.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ctime>

#include "chart_frame.h"
#include "common/trace.h"
#include "geo/coordinates.h"
#include "math/matrix.h"
#include "plot/plot.h"
#include "solution/solrec.h"

// ---------------------------------------------------------------- SolutionSeries

SolutionSeries::SolutionSeries(int capacity, bool withVariances)
    : Capacity(std::max(capacity, 0)),
      Time(new gnsstime_t[static_cast<size_t>(Capacity)]),
      X(new double[static_cast<size_t>(Capacity)]),
      Y(new double[static_cast<size_t>(Capacity)]),
      Z(new double[static_cast<size_t>(Capacity)]),
      Quality(new int32_t[static_cast<size_t>(Capacity)]) {
    // The four arrays exist together or not at all, which is why the other methods test VarX
    // alone. They start at zero; the arrays above hold undefined values until Append fills them.
    if (withVariances) {
        VarX.reset(new double[static_cast<size_t>(Capacity)]());
        VarY.reset(new double[static_cast<size_t>(Capacity)]());
        VarZ.reset(new double[static_cast<size_t>(Capacity)]());
        CovXY.reset(new double[static_cast<size_t>(Capacity)]());
    }
}

// Points beyond the capacity are dropped silently, so the creator must size the series for the
// most it can receive. var holds the x, y and z variances and the xy covariance; null stores
// zeros, and without variance arrays it is ignored.
void SolutionSeries::Append(gnsstime_t time, const double* xyz, const double* var, int quality) {
    if (Count >= Capacity) return;
    const int i = Count++;
    Time[i] = time;
    X[i] = xyz[0];
    Y[i] = xyz[1];
    Z[i] = xyz[2];
    if (VarX) {
        VarX[i] = var ? var[0] : 0.0;
        VarY[i] = var ? var[1] : 0.0;
        VarZ[i] = var ? var[2] : 0.0;
        CovXY[i] = var ? var[3] : 0.0;
    }
    Quality[i] = quality;
}

// Walks both series once, like a merge, and so needs both in ascending time order. Epochs found in
// one series only are skipped: times 0, 1, 2 against 1, 2, 3 give differences at 1 and 2 if the
// tolerance is below half a second. A match uses up a point of each, so the shorter count is
// capacity enough.
std::unique_ptr<SolutionSeries> SolutionSeries::Difference(const SolutionSeries& other, int quality) const {
    auto d = std::make_unique<SolutionSeries>(std::min(Count, other.Count), VarX && other.VarX);
    int i = 0, j = 0;
    while (i < Count && j < other.Count) {
        const double dt = gnsstime_diff(Time[i], other.Time[j]);
        if (dt < -EPOCH_TOLERANCE) {
            i++;
        } else if (dt > EPOCH_TOLERANCE) {
            j++;
        } else {
            // The larger status number of the pair stands for the difference: 1 and 2 give 2,
            // which a filter for quality 1 leaves out.
            const int q = std::max(Quality[i], other.Quality[j]);
            if (!quality || quality == q) {
                const double xyz[3] = {X[i] - other.X[j], Y[i] - other.Y[j], Z[i] - other.Z[j]};
                double var[4] = {0.0, 0.0, 0.0, 0.0};
                if (VarX && other.VarX) {
                    // The layers are independent solutions: variances add.
                    var[0] = VarX[i] + other.VarX[j];
                    var[1] = VarY[i] + other.VarY[j];
                    var[2] = VarZ[i] + other.VarZ[j];
                    var[3] = CovXY[i] + other.CovXY[j];
                }
                d->Append(Time[i], xyz, var, q);
            }
            i++;
            j++;
        }
    }
    return d;
}

// Forms the rate between neighbouring points and dates it at the middle of the interval, so n
// points give at most n - 1 rates. Values 10.0 and 10.5 taken 2 s apart give 0.25 per second,
// dated 1 s after the first; variances of 0.01 each give 0.02 / 4 = 0.005.
std::unique_ptr<SolutionSeries> SolutionSeries::Derivative() const {
    auto d = std::make_unique<SolutionSeries>(Count, VarX != nullptr);
    for (int i = 0; i + 1 < Count; i++) {
        const double dt = gnsstime_diff(Time[i + 1], Time[i]);
        // Equal times would divide by zero, and across a gap of more than 60 s no rate is formed.
        if (dt == 0.0 || std::fabs(dt) > 60.0) continue;
        const double xyz[3] = {(X[i + 1] - X[i]) / dt, (Y[i + 1] - Y[i]) / dt, (Z[i + 1] - Z[i]) / dt};
        double var[4] = {0.0, 0.0, 0.0, 0.0};
        if (VarX) {
            // Rate of two independent values.
            const double k = 1.0 / (dt * dt);
            var[0] = (VarX[i] + VarX[i + 1]) * k;
            var[1] = (VarY[i] + VarY[i + 1]) * k;
            var[2] = (VarZ[i] + VarZ[i + 1]) * k;
            var[3] = (CovXY[i] + CovXY[i + 1]) * k;
        }
        d->Append(gnsstime_add(Time[i], dt / 2.0), xyz, var, std::max(Quality[i], Quality[i + 1]));
    }
    return d;
}

// ---------------------------------------------------------------- positions

namespace {

// Starts loading the leading fields of a solution record (time, position,
// covariance, type, status) into the cache; nothing for none.
void prefetchRecord(const solrec_t* record) {
    if (!record) return;
    const char* p = reinterpret_cast<const char*>(record);
    // One request per 64 bytes, up to and including the first byte of nsat: were it at offset 128,
    // the requests would go to 0, 64 and 128.
    for (size_t offset = 0; offset < offsetof(solrec_t, nsat) + 1; offset += 64) __builtin_prefetch(p + offset);
}

// Compact records lie next to each other: nothing to ask for.
void prefetchRecord(const plotsolrec_t*) {}

}  // namespace

// Type 0 positions are earth-fixed and are turned into east/north/up about the plot origin; those
// of other types are taken as local already and copied. MakeSolPos repeats this calculation for a
// fixed origin, so a change here must be made there too.
void Plot::SolToXyz(gnsstime_t time, const double* rr, int type, double* xyz) {
    trace_log(4, "SolToXyz\n");
    if (type != 0) {
        for (int i = 0; i < 3; i++) xyz[i] = rr[i];
        return;
    }
    double origin[3] = {OPos[0], OPos[1], OPos[2]};
    // The origin moves along OVel only if both times are set: at 0.1 m/s and 20 s after OEpoch it
    // lies 2 m further on. The rotation is then taken at the moved origin as well.
    if (time.time != 0 && OEpoch.time != 0) {
        const double dt = gnsstime_diff(time, OEpoch);
        for (int i = 0; i < 3; i++) origin[i] += OVel[i] * dt;
    }
    const double dr[3] = {rr[0] - origin[0], rr[1] - origin[1], rr[2] - origin[2]};
    double pos[3];
    ecef_to_geodetic(origin, pos);
    ecef_to_enu_vec(pos, dr, xyz);
}

// The result is ordered as Append expects it: three variances, then the xy covariance. Unlike the
// position, the covariance is rotated at the solution's own place rather than at the plot origin.
void Plot::CovToXyz(const double* rr, const float* qr, int type, double* cov) {
    trace_log(4, "CovToXyz\n");
    if (type != 0) {
        for (int i = 0; i < 4; i++) cov[i] = qr[i];
        return;
    }
    double pos[3], P[9], Q[9];
    ecef_to_geodetic(rr, pos);
    sol_cov_to_matrix(qr, P);
    cov_ecef_to_enu(pos, P, Q);
    // The diagonal of the 3 x 3 matrix holds the east, north and up variances. Element 1 is the
    // east-north covariance, the same in row or column order because the matrix is symmetric.
    cov[0] = Q[0];
    cov[1] = Q[4];
    cov[2] = Q[8];
    cov[3] = Q[1];
}

std::shared_ptr<const SolutionSeries> Plot::SolToPos(solbuf_t* sol, int index, int qflag, int type,
                                                     bool variances) {
    trace_log(3, "SolToPos: n=%d\n", sol->n);
    return MakeSolPos(sol, index, qflag, type, variances);
}

std::shared_ptr<const SolutionSeries> Plot::SolToPos(plotsolbuf_t* sol, int index, int qflag, int type,
                                                     bool variances) {
    trace_log(3, "SolToPos: n=%d\n", sol->n);
    // The series of a whole layer is made once for its data, options and
    // origin and kept for the following drawings.
    const int layer = sol == &SolData[0] ? 0 : sol == &SolData[1] ? 1 : -1;
    // Short series from a given index, and buffers other than the window's two layers, are made
    // anew and not kept.
    if (index >= 0 || layer < 0) return MakeSolPos(sol, index, qflag, type, variances);
    const double tint = TimeEna[2] ? TimeInt : 0.0;
    std::vector<KeptSeries>& kept = KeptSeriesList[layer];
    // Besides the buffer's own state, its first, middle and last solutions:
    // records put into the layer by hand, without SolutionsChanged, still
    // show.
    double print[15] = {};
    // With 5 solutions these are records 0, 2 and 4; with one it is the same record three times,
    // and an empty buffer leaves zeros.
    for (int k = 0; k < 3 && sol->n > 0; k++) {
        const plotsolrec_t* r = getsol(sol, k == 0 ? 0 : k == 1 ? sol->n / 2 : sol->n - 1);
        if (!r) continue;
        print[5 * k] = static_cast<double>(r->time.time) + r->time.fraction;
        for (int j = 0; j < 3; j++) print[5 * k + 1 + j] = r->pos_vel[j];
        // Packs both numbers into one value, distinct as long as the type stays below 256: status
        // 2 with type 1 gives 513.
        print[5 * k + 4] = r->status * 256.0 + r->type;
    }
    const auto same = [&](const KeptSeries& k) {
        // Everything MakeSolPos depends on has to be compared here, or a stale series is returned.
        // A series kept with variances also serves a request without them, but not the other way
        // round.
        return k.data == sol->data && k.n == sol->n && k.start == sol->start && k.end == sol->end &&
               std::equal(print, print + 15, k.print) &&
               k.generation == SolGeneration[layer] && k.qflag == qflag && k.type == type &&
               (k.variances || !variances) && k.interval == tint && k.epoch.time == OEpoch.time &&
               k.epoch.fraction == OEpoch.fraction && std::equal(k.origin, k.origin + 3, OPos) &&
               std::equal(k.velocity, k.velocity + 3, OVel);
    };
    for (size_t i = 0; i < kept.size(); i++) {
        if (!same(kept[i])) continue;
        // Copied before the erase, which would invalidate a reference. Moving the hit to the end
        // keeps the list in order of use, so the front entry is the one to give up.
        KeptSeries k = kept[i];
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
        kept.push_back(k);
        return k.series;
    }
    KeptSeries k{sol->data, sol->n, sol->start, sol->end, SolGeneration[layer], qflag, type, variances, tint,
                 {OPos[0], OPos[1], OPos[2]}, {OVel[0], OVel[1], OVel[2]}, OEpoch, {}, nullptr};
    std::copy(print, print + 15, k.print);
    k.series = MakeSolPos(sol, index, qflag, type, variances);
    // Positions, velocities and accelerations of all and of one quality fit.
    constexpr size_t kKeptPerLayer = 4;
    // A caller still holding the series that is dropped here keeps it alive through its shared
    // pointer.
    if (kept.size() >= kKeptPerLayer) kept.erase(kept.begin());
    kept.push_back(k);
    return k.series;
}

// A negative layer means both. This is needed after edits that the sampled first, middle and last
// records would not reveal.
void Plot::SolutionsChanged(int layer) {
    for (int i = 0; i < 2; i++) {
        if (layer >= 0 && layer != i) continue;
        KeptSeriesList[i].clear();
        SolGeneration[i]++;
    }
}

std::shared_ptr<const SolutionSeries> Plot::SolDifference(const std::shared_ptr<const SolutionSeries>& first,
                                                          const std::shared_ptr<const SolutionSeries>& second,
                                                          int quality) {
    KeptDifference& k = KeptSolDifference;
    // Only the last pair is kept, and through weak pointers, so this does not hold its inputs in
    // memory. An input that has been freed locks to null and cannot match a new series at the same
    // address. Both arguments must be non-null.
    if (!k.series || k.quality != quality || k.first.lock() != first || k.second.lock() != second) {
        k.series = first->Difference(*second, quality);
        k.first = first;
        k.second = second;
        k.quality = quality;
    }
    return k.series;
}

// Fills the axis kept within the series, although the series is const to its users. The pointer
// returned is valid until the axis is next rebuilt, for label 3 at the next call.
const double* Plot::SeriesAxis(const SolutionSeries& s) {
    // Local time (label 3) follows the computer's time zone: made anew.
    if (!s.Axis || s.AxisTimeLabel != TimeLabel || s.AxisWeek != Week || TimeLabel == 3) {
        s.Axis.reset(new double[static_cast<size_t>(std::max(s.Count, 1))]);
        for (int j = 0; j < s.Count; j++) s.Axis[j] = TimeToAxis(s.Time[j]);
        // The line breaks where the axis jumps by more than 300 s.
        s.AxisRuns.clear();
        for (int j = 0; j < s.Count; j++) {
            // The negated comparison also starts a new run at a value that is not a number.
            if (j == 0 || !(std::fabs(s.Axis[j] - s.Axis[j - 1]) <= 300.0)) s.AxisRuns.push_back(j);
        }
        // The closing entry ends the last run: axis values 0, 30, 60, 500, 530 give the list 0, 3,
        // 5, and an empty series gives just 0.
        s.AxisRuns.push_back(s.Count);
        s.AxisTimeLabel = TimeLabel;
        s.AxisWeek = Week;
    }
    return s.Axis.get();
}

template <class Buffer>
std::unique_ptr<SolutionSeries> Plot::MakeSolPos(Buffer* sol, int index, int qflag, int type, bool variances) {
    // From a given index three points suffice for each type: three positions make two velocities,
    // and these make one acceleration.
    auto pos = std::make_unique<SolutionSeries>(index < 0 ? sol->n : 3, variances);
    if (index >= 0) {
        // Moves the start back so that enough records follow: with 10 records and type 1, index 9
        // becomes 8. In a buffer too short for this the index turns negative and the loop starts
        // at the first record; the at most two records there still fit the capacity of 3.
        if (type == 1 && index > sol->n - 2) index = sol->n - 2;
        if (type == 2 && index > sol->n - 3) index = sol->n - 3;
    }
    const double tint = TimeEna[2] ? TimeInt : 0.0;
    const gnsstime_t none{0, 0.0};
    // A fixed origin's rotation into east/north/up is the same for every
    // point: taken once here, applied as SolToXyz applies it.
    const bool fixedOrigin = OEpoch.time == 0;
    double E[9];
    if (fixedOrigin) {
        double opos[3];
        ecef_to_geodetic(OPos, opos);
        enu_matrix(opos, E);
    }
    for (int i = index < 0 ? 0 : index;; i++) {
        const auto* data = getsol(sol, i);
        if (!data) break;
        // Records may be kilobytes apart: the fields read here are asked for a
        // few records ahead, so that their loads overlap.
        if (index < 0) prefetchRecord(getsol(sol, i + 8));
        // The interval thins out whole layers only; a series from a given index takes the records
        // as they follow.
        if (index < 0 && !time_in_window(data->time, none, none, tint)) continue;
        if (qflag && data->status != qflag) continue;
        double xyz[3], cov[4] = {0.0, 0.0, 0.0, 0.0};
        if (fixedOrigin && data->type == 0) {
            trace_log(4, "SolToXyz\n");
            const double dr[3] = {data->pos_vel[0] - OPos[0], data->pos_vel[1] - OPos[1],
                                  data->pos_vel[2] - OPos[2]};
            matrix_product("NN", 3, 1, 3, 1.0, E, dr, 0.0, xyz);
        } else {
            SolToXyz(data->time, data->pos_vel, data->type, xyz);
        }
        if (variances) CovToXyz(data->pos_vel, data->pos_cov, data->type, cov);
        pos->Append(data->time, xyz, cov, data->status);
        if (index >= 0 && pos->Count >= 3) break;
    }
    // The rates are formed after the filters, so they join neighbouring accepted points, not
    // neighbouring records.
    if (type == 1) return pos->Derivative();
    if (type == 2) return pos->Derivative()->Derivative();
    return pos;
}

// Reuses the series type for other quantities: X holds the satellite count, Y the age and Z the
// ratio. The variances are present but zero.
std::unique_ptr<SolutionSeries> Plot::SolToNsat(plotsolbuf_t* sol, int index, int qflag) {
    trace_log(3, "SolToNsat: n=%d\n", sol->n);
    auto ns = std::make_unique<SolutionSeries>(index < 0 ? sol->n : 3, true);
    for (int i = index < 0 ? 0 : index;; i++) {
        const plotsolrec_t* data = getsol(sol, i);
        if (!data) break;
        if (qflag && data->status != qflag) continue;
        const double values[3] = {static_cast<double>(data->nsat), data->age, data->ratio};
        ns->Append(data->time, values, nullptr, data->status);
        if (index >= 0 && i >= 2) break;
    }
    return ns;
}

int Plot::SearchPosIndex(int x, int y, int sel) {
    trace_log(3, "SearchPosIndex: x=%d y=%d\n", x, y);
    if (sel < 0 || sel > 1) return -1;
    double xp, yp, sx, sy;
    TrackFrame->PixelToPos(QPoint(x, y), xp, yp);
    TrackFrame->GetScale(sx, sy);
    // The pick radius is half the marker plus 2 pixels, turned into plot units by the x scale:
    // MarkSize 4 at 0.5 units per pixel gives 2 units.
    const double r = (MarkSize / 2 + 2) * sx;
    const int qflag = QFlag->currentIndex();
    for (int i = 0;; i++) {
        const plotsolrec_t* data = getsol(&SolData[sel], i);
        if (!data) break;
        if (qflag && data->status != qflag) continue;
        double xyz[3];
        SolToXyz(data->time, data->pos_vel, data->type, xyz);
        const double dx = xyz[0] - xp, dy = xyz[1] - yp;
        // Returns the first solution in buffer order within the radius, which need not be the
        // nearest. Comparing squares saves the root.
        if (r * r >= dx * dx + dy * dy) return i;
    }
    return -1;
}

// Gives the position as stored in the record, not the local one the search compares. On a miss pos
// is left untouched.
bool Plot::PickSolutionPos(int x, int y, int sel, double* pos) {
    trace_log(3, "PickSolutionPos\n");
    const int i = SearchPosIndex(x, y, sel);
    const plotsolrec_t* data = i >= 0 ? getsol(&SolData[sel], i) : nullptr;
    if (!data) return false;
    for (int k = 0; k < 3; k++) pos[k] = data->pos_vel[k];
    return true;
}

int Plot::GetCenterPos(double* rr) {
    trace_log(3, "GetCenterPos\n");
    // Without an origin there is nothing to convert the centre with; rr is left unchanged when 0
    // is returned.
    if (PlotType == 6 || PlotType == 7 || PlotType == 8 || vector_norm(OPos, 3) <= 0.0) return 0;
    double xc, yc, opos[3], pos[3], dr[3], r[3] = {0.0, 0.0, 0.0};
    TrackFrame->GetCenter(xc, yc);
    ecef_to_geodetic(OPos, opos);
    double enu[3] = {xc, yc, 0.0};
    // Looks for the point under the view's centre at ellipsoidal height 0 by taking the height
    // found off the up component. For an origin at 100 m and a centre 10 km east, the flat plane
    // lies about 107.8 m up; the first pass removes that and the later ones the small remainder.
    for (int k = 0; k < 6; k++) {
        enu_to_ecef_vec(opos, enu, dr);
        for (int i = 0; i < 3; i++) r[i] = OPos[i] + dr[i];
        ecef_to_geodetic(r, pos);
        enu[2] -= pos[2];
    }
    for (int i = 0; i < 3; i++) rr[i] = r[i];
    return 1;
}

// A limit that is not enabled is returned as time zero, and a disabled interval as 0.
void Plot::TimeSpan(gnsstime_t* ts, gnsstime_t* te, double* tint) {
    trace_log(3, "TimeSpan\n");
    const gnsstime_t none{0, 0.0};
    *ts = TimeEna[0] ? TimeStart : none;
    *te = TimeEna[1] ? TimeEnd : none;
    *tint = TimeEna[2] ? TimeInt : 0.0;
}

// ---------------------------------------------------------------- time axis

namespace {

// Seconds that the computer's local time is ahead of UTC at a UTC instant
// (0 when the conversion fails).
long localOffset(gnsstime_t utc) {
    // The offset is the one in force at that instant, daylight saving included: 3600 for a zone
    // one hour ahead. The fraction of a second is dropped.
    const time_t t = static_cast<time_t>(utc.time);
    struct tm local;
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

}  // namespace

double Plot::TimeToAxis(gnsstime_t time) {
    trace_log(4, "TimeToAxis\n");
    gnsstime_t t = time;
    if (TimeLabel == 2) {
        t = gnsstime_gps_to_utc(t);
    } else if (TimeLabel == 3) {
        t = gnsstime_gps_to_utc(t);
        t = gnsstime_add(t, static_cast<double>(localOffset(t)));
    }
    int week;
    const double tow = gnsstime_to_gpsweek(t, &week);
    // Weeks away from Week extend the axis instead of wrapping: 100 s into the following week
    // gives 604900, and times before Week come out negative.
    return tow + (week - Week) * 604800.0;
}

// The inverse of TimeToAxis; a label handled in one must be handled the same way in the other, or
// picked times no longer fit the drawn ones.
gnsstime_t Plot::AxisToTime(double x) {
    gnsstime_t t = gnsstime_from_gpsweek(Week, x);
    if (TimeLabel == 2) {
        t = gnsstime_utc_to_gps(t);
    } else if (TimeLabel == 3) {
        // The UTC instant u with u + offset(u) = t: the offset of t itself,
        // then once more at the instant found (exact except within the hour
        // a clock change makes ambiguous).
        gnsstime_t u = gnsstime_add(t, -static_cast<double>(localOffset(t)));
        // The second pass matters near a clock change. If the offset goes from 1 h to 2 h at 01:00
        // UTC, a local 01:30 first gets 2 h and lands at 23:30; the offset there is 1 h, which
        // gives the right 00:30.
        u = gnsstime_add(t, -static_cast<double>(localOffset(u)));
        t = gnsstime_utc_to_gps(u);
    }
    return t;
}

// The series of the window's compact layers and of engine buffers.
template std::unique_ptr<SolutionSeries> Plot::MakeSolPos(plotsolbuf_t*, int, int, int, bool);
// The template's body is in this source file, so a further buffer type used from elsewhere needs
// its own line here to link.
template std::unique_ptr<SolutionSeries> Plot::MakeSolPos(solbuf_t*, int, int, int, bool);
