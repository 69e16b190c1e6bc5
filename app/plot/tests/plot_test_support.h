// Helpers shared by the plot library's tests: the engine's static UofC
// solution written once per test program, a paint device that records what
// a painter draws, waiting for signals, and geodesy for the checks.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVector>

#include <functional>
#include <memory>
#include <string>

#include "common/gnsstime.h"
#include "test_data.h"

namespace plot_test {

constexpr char kUofc[] = "relative/uofc_2007-324_nw1-nw2_1Hz/";

// README coordinates of the UofC pillars (WGS 84, ellipsoidal heights).
constexpr double kN1LatDeg = 51.079428128, kN1LonDeg = -114.132860964, kN1Height = 1116.617;
constexpr double kN2LatDeg = 51.079428117, kN2LonDeg = -114.132818611, kN2Height = 1116.585;
// N2 - N1 in N1's east/north (m), from the same README.
constexpr double kN2MinusN1East = 2.9685, kN2MinusN1North = -0.0012;

// Azimuth and elevation (degrees) of testing/truth/uofc_azel.py, seen from
// N2 at the epochs 18:49:02, 19:04:06 and 19:19:10 (broadcast orbits of
// nw2_3240.07n at the receiver time tag).
struct UofcDirection {
    const char* time;  // "hh:mm:ss" GPST on 2007/11/20
    int prn;
    double az, el;
};
extern const UofcDirection kUofcDirections[30];
// GPS time of an "hh:mm:ss" of the UofC day.
gnsstime_t uofcTime(const char* hms);

// The engine's static solution of rover nw2 against base nw1 (held at N1),
// LLH with a "ref pos" header, and its ".stat" file with satellite lines.
// Made by the first call of a test program, in a folder removed at exit.
// Empty paths when the data folder is missing.
struct UofcSolution {
    std::string solution;  // .pos
    std::string status;    // .pos.stat
};
const UofcSolution& uofcStaticSolution();

// True when the hex digits, the blank and the narrowest and widest letters
// of `font`, as it resolves on this machine, advance by one width: columns
// line up.
bool equalAdvances(const QFont& font);

// Runs the event loop until `done` holds or the time-out passes; true when
// it holds.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 60000);

// One primitive a painter sent to a RecordingDevice, in device coordinates
// of its anchor where the primitive has one.
struct Drawn {
    enum Kind { Ellipse, Line, Polyline, Polygon, Rect, Text } kind;
    QRectF rect;              // ellipses and rectangles; texts: their box on the device
    QVector<QPointF> points;  // lines (2 points), polylines, polygons
    QString text;             // texts
    QPointF anchor;           // texts: the painter's origin when drawn
    double rotation = 0.0;    // texts: degrees, clockwise on the screen
    QColor color;             // pen colour
    Qt::PenStyle style = Qt::SolidLine;
};

// A paint device of a given size that records every primitive drawn on it.
class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(int width, int height);
    ~RecordingDevice() override;
    QPaintEngine* paintEngine() const override;
    const QVector<Drawn>& drawn() const;
    void clear();

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    int w, h;
    std::unique_ptr<QPaintEngine> engine;
};

// Pixels of an image that differ from its background colour (pixel 0, 0).
QVector<QPoint> paintedPixels(const QImage& image);

// East, north, up (m) of an ECEF point seen from an ECEF reference on WGS 84
// (closed-form geodesy of the test's own).
void enuFromEcef(const double* ecef, const double* reference, double* enu);

}  // namespace plot_test
