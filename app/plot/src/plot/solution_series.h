// SolutionSeries: one solution layer (or a quantity derived from it) over
// time, as parallel arrays: the time, a value triple and its variances, and
// the solution status of every point.
//
// Positions are east, north, up (m) about the plot origin; velocities m/s;
// accelerations m/s^2; satellite data (Plot::SolToNsat) hold the number of
// satellites, the age of differential (s) and the ratio factor. Variances are
// variances (the unit squared), never standard deviations.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/gnsstime.h"

class SolutionSeries {
public:
    // All arrays are allocated at once with `capacity` elements; the four
    // variance arrays only when withVariances is set.
    SolutionSeries(int capacity, bool withVariances);
    SolutionSeries(const SolutionSeries&) = delete;
    SolutionSeries& operator=(const SolutionSeries&) = delete;

    // this minus other, paired by epoch (within 0.025 s); a pair whose worse
    // status differs from a non-zero quality is dropped. Variances add (none
    // unless both have them).
    std::unique_ptr<SolutionSeries> Difference(const SolutionSeries& other, int quality) const;
    // Rates between consecutive points (0 < |dt| <= 60 s), at the middle of
    // each step; variances (var[i] + var[i+1]) / dt^2 (none without them).
    std::unique_ptr<SolutionSeries> Derivative() const;

    // Appends a point (the caller keeps Count below Capacity).
    void Append(gnsstime_t time, const double* xyz, const double* var, int quality);

    int32_t Capacity;
    int32_t Count = 0;
    std::unique_ptr<gnsstime_t[]> Time;
    std::unique_ptr<double[]> X;
    std::unique_ptr<double[]> Y;
    std::unique_ptr<double[]> Z;
    std::unique_ptr<double[]> VarX;  // null without variances
    std::unique_ptr<double[]> VarY;
    std::unique_ptr<double[]> VarZ;
    std::unique_ptr<double[]> CovXY;
    std::unique_ptr<int32_t[]> Quality;

    // Time-axis values of the points, kept with the series by the plot
    // (Plot::SeriesAxis) for the time label and week they were made for.
    mutable std::unique_ptr<double[]> Axis;
    mutable int AxisTimeLabel = -1;
    mutable int AxisWeek = 0;
    // Where the series' line breaks on the axis: the first point of every
    // run of points at most 300 s apart, and Count (made with Axis).
    mutable std::vector<int> AxisRuns;
};
