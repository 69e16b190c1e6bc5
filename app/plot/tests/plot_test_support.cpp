/*
 * Gives the plot tests their shared tools: a reference solution of the UofC pair computed on
 * demand, a wait that keeps the Qt event loop running, and ways to check what was drawn without a
 * display. Painting on a RecordingDevice goes through QPainter into a private paint engine, which
 * keeps the latest pen and transform and appends device-coordinate entries to one list that the
 * device hands out. The static solution is held in function-level statics, so a test program
 * computes it at most once. The coordinate conversion at the end does its own geodesy.
 */
#include "plot_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextItem>
#include <QThread>

#include <cmath>
#include <cstdio>

#include "common/options.h"
#include "pos/hooks.h"
#include "pos/postpos.h"

namespace plot_test {

// ---------------------------------------------------------------- UofC fixture

const UofcDirection kUofcDirections[30] = {
    {"18:49:02", 4, 165.9392, 21.2010},  {"18:49:02", 8, 152.6517, 6.9869},
    {"18:49:02", 9, 305.0466, 37.5606},  {"18:49:02", 11, 48.8855, 21.1911},
    {"18:49:02", 15, 247.0157, 16.6995}, {"18:49:02", 17, 90.9548, 80.1162},
    {"18:49:02", 26, 234.7651, 15.2867}, {"18:49:02", 28, 97.6024, 46.0743},
    {"19:04:06", 2, 187.1421, 2.9994},   {"19:04:06", 4, 163.7605, 27.9007},
    {"19:04:06", 8, 153.7247, 0.6742},   {"19:04:06", 9, 299.3907, 42.8919},
    {"19:04:06", 11, 45.5119, 16.4377},  {"19:04:06", 12, 287.3695, 9.3108},
    {"19:04:06", 14, 351.1424, 1.5620},  {"19:04:06", 15, 242.4382, 11.7115},
    {"19:04:06", 17, 72.6361, 74.2199},  {"19:04:06", 20, 78.7488, 5.6284},
    {"19:04:06", 26, 231.0649, 9.7960},  {"19:04:06", 28, 102.1156, 39.8669},
    {"19:19:10", 2, 186.5361, 9.0513},   {"19:19:10", 4, 161.1093, 34.7208},
    {"19:19:10", 9, 291.5886, 47.2759},  {"19:19:10", 11, 43.0490, 11.3672},
    {"19:19:10", 12, 290.2498, 14.8958}, {"19:19:10", 14, 346.5350, 4.8266},
    {"19:19:10", 15, 238.2421, 6.6449},  {"19:19:10", 17, 66.8383, 67.5017},
    {"19:19:10", 20, 73.4016, 9.0650},   {"19:19:10", 28, 106.3479, 33.7077},
};

gnsstime_t uofcTime(const char* hms) {
    int h, m, s;
    std::sscanf(hms, "%d:%d:%d", &h, &m, &s);
    return gnsstime_from_calendar(calendar_t{2007, 11, 20, double(h), double(m), double(s)});
}

// Both paths are filled only after postpos succeeds, so an empty solution path tells a caller
// there is nothing to use.
const UofcSolution& uofcStaticSolution() {
    static UofcSolution made;
    static bool tried = false;
    if (tried) return made;
    // Set before the work starts, so a failed run is not repeated: the first caller gets the test
    // failure, later ones just the empty paths.
    tried = true;
    if (::vexal::testing::data_dir().empty()) return made;
    // Static because the returned paths point into this folder and later tests still read the
    // files.
    static ::vexal::testing::TempDir folder;
    const std::string rover = ::vexal::testing::data_path(std::string(kUofc) + "nw2_3240.07o");
    const std::string base = ::vexal::testing::data_path(std::string(kUofc) + "nw1_3240.07o");
    const std::string nav = ::vexal::testing::data_path(std::string(kUofc) + "nw1_3240.07n");
    procopt_t popt;
    popt.mode = POSMODE_STATIC;
    popt.solution_type = SOLTYPE_FORWARD;
    popt.ref_pos = 0;
    // N1 in ECEF (the data set's README).
    const double n1[3] = {-1641900.6530563, -3664874.2919496, 4939969.4717936};
    for (int i = 0; i < 3; i++) popt.base_pos[i] = n1[i];
    solfmtopt_t sopt;
    sopt.format = SOLFORMAT_LLH;
    sopt.status_level = 2;
    auxfileopt_t fopt;
    const std::string out = folder.file("nw2-nw1.pos");
    const char* files[] = {rover.c_str(), base.c_str(), nav.c_str()};
    hooks_set_abort(0);
    const int r = postpos(gnsstime_t{0, 0.0}, gnsstime_t{0, 0.0}, 0.0, -1.0, &popt, &sopt, &fopt, files, 3,
                          out.c_str(), "", "");
    if (r != POSTPOS_DONE) {
        ADD_FAILURE() << "static solution of the UofC pair failed: " << hooks_last_message();
        return made;
    }
    made.solution = out;
    made.status = out + ".stat";
    return made;
}

// Compares each sample character, narrow ones like i and wide ones like W included, with the digit
// 0, allowing 0.01 for rounding.
bool equalAdvances(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('0'));
    for (const QChar c : QStringLiteral("0123456789ABCDEF iWm.:")) {
        if (qAbs(metrics.horizontalAdvance(c) - width) > 0.01) return false;
    }
    // A font whose advances are all zero would pass the loop, so it is rejected here.
    return width > 0;
}

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout. The limit is checked only between rounds, so a slow event handler can overrun it.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// ---------------------------------------------------------------- recording device

namespace {

class RecordingEngine : public QPaintEngine {
public:
    // With all features claimed, QPainter does not emulate transforms or split shapes up;
    // primitives arrive in logical coordinates and the draw methods map them themselves.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // Qt flags only what changed since the last update, so pen and transform are copied and kept
    // for the draws that follow.
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyPen) pen = state.pen();
        if (state.state() & QPaintEngine::DirtyTransform) transform = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // Under a rotation, mapRect yields the upright bounding box of the turned rectangle.
    void drawEllipse(const QRectF& r) override {
        Drawn d = base(Drawn::Ellipse);
        d.rect = transform.mapRect(r);
        list.append(d);
    }
    void drawLines(const QLineF* lines, int n) override {
        for (int i = 0; i < n; i++) {
            Drawn d = base(Drawn::Line);
            d.points = {transform.map(lines[i].p1()), transform.map(lines[i].p2())};
            list.append(d);
        }
    }
    void drawPolygon(const QPointF* points, int n, PolygonDrawMode mode) override {
        Drawn d = base(mode == PolylineMode ? Drawn::Polyline : Drawn::Polygon);
        for (int i = 0; i < n; i++) d.points.append(transform.map(points[i]));
        list.append(d);
    }
    void drawRects(const QRectF* rects, int n) override {
        for (int i = 0; i < n; i++) {
            Drawn d = base(Drawn::Rect);
            d.rect = transform.mapRect(rects[i]);
            list.append(d);
        }
    }
    // The point p lies on the baseline: with p.y 50, ascent 12 and descent 3 the box runs from 38
    // to 53 before mapping. The anchor is where the painter's origin lands, the pivot of text
    // drawn after translate and rotate; rotate(-90) gives m11 0 and m12 -1, recorded as -90
    // degrees.
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        Drawn d = base(Drawn::Text);
        d.text = item.text();
        d.rect = transform.mapRect(QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        d.anchor = transform.map(QPointF(0.0, 0.0));
        d.rotation = std::atan2(transform.m12(), transform.m11()) * 180.0 / M_PI;
        list.append(d);
    }
    // Paths leave no entry, but the override is needed because the claimed features include
    // painter paths.
    void drawPath(const QPainterPath&) override {}

    QVector<Drawn> list;

private:
    // Colour and style come from the pen alone; a fill brush is not recorded.
    Drawn base(Drawn::Kind kind) const {
        Drawn d;
        d.kind = kind;
        d.color = pen.color();
        d.style = pen.style();
        return d;
    }
    QPen pen;
    QTransform transform;
};

}  // namespace

RecordingDevice::RecordingDevice(int width, int height) : w(width), h(height), engine(new RecordingEngine) {}

RecordingDevice::~RecordingDevice() = default;

QPaintEngine* RecordingDevice::paintEngine() const { return engine.get(); }

// The reference is to the live list: further painting extends it and clear() empties it.
const QVector<Drawn>& RecordingDevice::drawn() const {
    return static_cast<RecordingEngine*>(engine.get())->list;
}

void RecordingDevice::clear() { static_cast<RecordingEngine*>(engine.get())->list.clear(); }

int RecordingDevice::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth: return w;
    case PdmHeight: return h;
    // Millimetres at 96 dpi in whole numbers, 25.4 / 96 written as 254 / 960: a width of 960 gives
    // 254.
    case PdmWidthMM: return w * 254 / 960;
    case PdmHeightMM: return h * 254 / 960;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return 96;
    case PdmDevicePixelRatio: return 1;
    // The same ratio of 1, in Qt's fixed-point scale.
    case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
    default: return 0;
    }
}

// The top left pixel defines the background, so it must be unpainted and the image not empty.
// Points come row by row.
QVector<QPoint> paintedPixels(const QImage& image) {
    QVector<QPoint> out;
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y++) {
        for (int x = 0; x < image.width(); x++) {
            if (image.pixel(x, y) != background) out.append(QPoint(x, y));
        }
    }
    return out;
}

void enuFromEcef(const double* ecef, const double* reference, double* enu) {
    // Geodetic latitude and longitude of the reference (Bowring, then two
    // fixed-point steps; far below a millimetre at the surface).
    const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
    const double x = reference[0], y = reference[1], z = reference[2];
    const double p = std::hypot(x, y);
    const double lon = std::atan2(y, x);
    // Exact for a reference at height zero; the loop then refines it for the actual height. The
    // reference must be off the polar axis, where p and the cosine vanish.
    double lat = std::atan2(z, p * (1.0 - e2));
    for (int i = 0; i < 5; i++) {
        const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
        const double h = p / std::cos(lat) - n;
        lat = std::atan2(z, p * (1.0 - e2 * n / (n + h)));
    }
    const double d[3] = {ecef[0] - x, ecef[1] - y, ecef[2] - z};
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    // Rotates the difference into east, north, up. At latitude and longitude 0 a difference of (1,
    // 2, 3) becomes (2, 3, 1).
    enu[0] = -so * d[0] + co * d[1];
    enu[1] = -sl * co * d[0] - sl * so * d[1] + cl * d[2];
    enu[2] = cl * co * d[0] + cl * so * d[1] + sl * d[2];
}

}  // namespace plot_test
