#include "chart_frame.h"

#include <QPaintDevice>
#include <QPainter>
#include <QImage>
#include <QPaintEngine>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/gnsstime.h"

namespace {

constexpr double kMinScale = 2e-5;
constexpr double kMaxScale = 1e7;
constexpr double kMaxPixel = 1e9;        // pixel coordinates are kept within +-kMaxPixel
constexpr int kMaxTicks = 10000;         // ticks drawn per axis, whatever the step
constexpr int kMaxPolygonPoints = 30000;
constexpr int kNoCode = 0x100;           // outside code no pixel has

Qt::PenStyle penStyle(int lineStyle) {
    switch (lineStyle) {
    case 1: return Qt::DotLine;
    case 2: return Qt::DashLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

// The painter's pen with another colour (and style); width, cap and join stay.
void setPenColor(QPainter& c, const QColor& color) {
    if (c.pen().color() == color) return;
    QPen pen = c.pen();
    pen.setColor(color);
    c.setPen(pen);
}

void setPen(QPainter& c, const QColor& color, Qt::PenStyle style) {
    if (c.pen().color() == color && c.pen().style() == style) return;
    QPen pen = c.pen();
    pen.setColor(color);
    pen.setStyle(style);
    c.setPen(pen);
}

// Brushes are set only when they change: the painter takes every new brush
// object for a change of state, which costs more than a small marker.
void setSolidBrush(QPainter& c, const QColor& color) {
    const QBrush& brush = c.brush();
    if (brush.style() == Qt::SolidPattern && brush.color() == color && brush.transform().isIdentity()) return;
    c.setBrush(QBrush(color, Qt::SolidPattern));
}

void setNoBrush(QPainter& c) {
    if (c.brush().style() != Qt::NoBrush) c.setBrush(Qt::NoBrush);
}

// The pen and brush a marker of `style` in `color` leaves on the painter
// (style 0 is filled), for marker runs that set their pixels themselves.
void leaveAsMarker(QPainter& c, const QColor& color, int style) {
    setPenColor(c, color);
    if (style == 0) {
        setSolidBrush(c, color);
    } else {
        setNoBrush(c);
    }
}

// Nearest pixel coordinate of a double, kept representable.
inline int toPixel(double f) {
    if (std::isnan(f)) return static_cast<int>(-kMaxPixel);
    // floor of a value within +-kMaxPixel, without a library call.
    const double v = std::clamp(f + 0.5, -kMaxPixel, kMaxPixel);
    const int i = static_cast<int>(v);
    return i > v ? i - 1 : i;
}

int truncToInt(double f) {
    if (std::isnan(f)) return 0;
    return static_cast<int>(std::clamp(f, -kMaxPixel, kMaxPixel));
}

// Tick values i * step for i from ceil(low / step) while i * step <= high.
struct Tick {
    long long index;
    double value;
};

std::vector<Tick> ticks(double low, double high, double step) {
    std::vector<Tick> out;
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(low) || !std::isfinite(high)) return out;
    const double first = std::ceil(low / step);
    if (!std::isfinite(first) || std::fabs(first) > 1e15) return out;
    for (long long i = static_cast<long long>(first); i * step <= high; i++) {
        if (static_cast<int>(out.size()) >= kMaxTicks) break;
        out.push_back({i, i * step});
    }
    return out;
}

// Pixels that move [low, high) into [first, last + 1); the start wins when
// it does not fit.
int shiftInto(double low, double high, int first, int last) {
    double d = 0.0;
    if (high > last + 1) d = std::floor(last + 1 - high);
    if (low + d < first) d = std::ceil(first - low);
    return static_cast<int>(d);
}

// The anchor of an upright label moved so that its box lies within `bounds`.
QPoint keptWithin(QPainter& c, QPoint p, const QString& text, int hAlign, int vAlign, const QRect& bounds) {
    int flags = hAlign == 1 ? Qt::AlignLeft : hAlign == 2 ? Qt::AlignRight : Qt::AlignHCenter;
    flags |= vAlign == 1 ? Qt::AlignBottom : vAlign == 2 ? Qt::AlignTop : Qt::AlignVCenter;
    const QRectF box = c.boundingRect(QRectF(), flags, text).translated(p);
    return p + QPoint(shiftInto(box.left(), box.right(), bounds.left(), bounds.right()),
                      shiftInto(box.top(), box.bottom(), bounds.top(), bounds.bottom()));
}

// The 32-bit image under a painter whose opaque fills may be written into it
// directly: a raster painter on an unclipped, unshared RGB32 or premultiplied
// ARGB32 image, moved by whole pixels at most (dx, dy), blending source-over
// at full opacity. Null otherwise.
QImage* directImage(const QPainter& c, int& dx, int& dy) {
    QPaintDevice* device = c.device();
    if (!device || device->devType() != QInternal::Image || c.hasClipping() || !c.paintEngine() ||
        c.paintEngine()->type() != QPaintEngine::Raster || c.opacity() != 1.0 ||
        c.compositionMode() != QPainter::CompositionMode_SourceOver || device->devicePixelRatioF() != 1.0) {
        return nullptr;
    }
    auto* image = static_cast<QImage*>(device);
    const QImage::Format f = image->format();
    // A shared image would be copied by bits(), away from the painter.
    if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32_Premultiplied) || !image->isDetached()) return nullptr;
    const QTransform t = c.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()) ||
        std::fabs(t.dx()) > 1e6 || std::fabs(t.dy()) > 1e6) {
        return nullptr;
    }
    dx = static_cast<int>(t.dx());
    dy = static_cast<int>(t.dy());
    return image;
}

// Fills rectangles (logical pixels) of an image from directImage with an
// opaque colour, clipped to the image.
void fillDirect(QImage& image, int dx, int dy, const std::vector<QRect>& rects, const QColor& color) {
    const QRgb rgb = color.rgba();
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int w = image.width(), h = image.height();
    for (const QRect& r : rects) {
        const int x0 = std::max(r.left() + dx, 0), x1 = std::min(r.right() + dx, w - 1);
        const int y0 = std::max(r.top() + dy, 0), y1 = std::min(r.bottom() + dy, h - 1);
        for (int y = y0; y <= y1; y++) {
            QRgb* line = reinterpret_cast<QRgb*>(bits + y * stride);
            for (int x = x0; x <= x1; x++) line[x] = rgb;
        }
    }
}

}  // namespace

ChartFrame::ChartFrame(QPaintDevice* device)
    : Device(device),
      Left(0),
      Top(0),
      Width(device ? device->width() : 0),
      Height(device ? device->height() : 0),
      CenterX(0.0),
      CenterY(0.0),
      ScaleX(0.02),
      ScaleY(0.02),
      TickX(0.0),
      TickY(0.0),
      ShowBox(1),
      KeepSpan(1),
      GridX(1),
      GridY(1),
      LabelPosX(1),
      LabelPosY(1),
      TimeLabelWeek(0),
      Colors{QColor(Qt::black), QColor(Qt::gray), QColor(Qt::black)} {}

void ChartFrame::BeginRendering() { LastMark.has = false; }

// ---------------------------------------------------------------- area and mapping

void ChartFrame::SetSize(int width, int height) {
    Width = width;
    Height = height;
}

void ChartFrame::SetArea(QPoint topLeft, QPoint bottomRight) {
    const int w = std::max(bottomRight.x() - topLeft.x() + 1, 10);
    const int h = std::max(bottomRight.y() - topLeft.y() + 1, 10);
    // An area of one pixel or less has no span to keep.
    if (KeepSpan) {
        if (Width > 1) ScaleX *= static_cast<double>(Width - 1) / (w - 1);
        if (Height > 1) ScaleY *= static_cast<double>(Height - 1) / (h - 1);
    }
    Left = topLeft.x();
    Top = topLeft.y();
    Width = w;
    Height = h;
}

void ChartFrame::GetArea(QPoint& topLeft, QPoint& bottomRight) const {
    topLeft = QPoint(Left, Top);
    bottomRight = QPoint(Left + Width - 1, Top + Height - 1);
}

void ChartFrame::SetCenter(double x, double y) {
    CenterX = x;
    CenterY = y;
}

void ChartFrame::GetCenter(double& x, double& y) const {
    x = CenterX;
    y = CenterY;
}

void ChartFrame::SetRightEdge(double x, double y) {
    CenterX = x - (Width - 13) * ScaleX / 2.0;
    CenterY = y;
}

void ChartFrame::GetRightEdge(double& x, double& y) const {
    x = CenterX + (Width - 13) * ScaleX / 2.0;
    y = CenterY;
}

void ChartFrame::SetScale(double sx, double sy) {
    ScaleX = std::clamp(sx, kMinScale, kMaxScale);
    ScaleY = std::clamp(sy, kMinScale, kMaxScale);
}

void ChartFrame::GetScale(double& sx, double& sy) const {
    sx = ScaleX;
    sy = ScaleY;
}

void ChartFrame::SetLimits(const double* xl, const double* yl) {
    if (xl[0] < xl[1] && Width > 1) {
        CenterX = (xl[0] + xl[1]) / 2.0;
        ScaleX = (xl[1] - xl[0]) / (Width - 1);
    }
    if (yl[0] < yl[1] && Height > 1) {
        CenterY = (yl[0] + yl[1]) / 2.0;
        ScaleY = (yl[1] - yl[0]) / (Height - 1);
    }
}

void ChartFrame::GetLimits(double* xl, double* yl) const {
    PixelToPos(QPoint(Left, Top + Height - 1), xl[0], yl[0]);
    PixelToPos(QPoint(Left + Width - 1, Top), xl[1], yl[1]);
}

void ChartFrame::SetTickStep(double xt, double yt) {
    TickX = xt;
    TickY = yt;
}

void ChartFrame::GetTickStep(double& xt, double& yt) const {
    if (TickX > 0.0) xt = TickX;
    else if (LabelPosX == 5 || LabelPosX == 6) xt = AutoTimeTickStep(ScaleX);
    else xt = AutoTickStep(ScaleX);
    yt = TickY > 0.0 ? TickY : AutoTickStep(ScaleY);
}

bool ChartFrame::PosToPixel(double x, double y, QPoint& p) const {
    const double fx = (x - CenterX) / ScaleX + (Width - 1) / 2.0 + Left;
    const double fy = (Height - 1) / 2.0 + Top - (y - CenterY) / ScaleY;
    p = QPoint(toPixel(fx), toPixel(fy));
    return Left - 0.1 < fx && fx < Left + Width - 1 + 0.1 && Top - 0.1 < fy &&
           fy < Top + Height - 1 + 0.1;
}

void ChartFrame::PixelToPos(QPoint p, double& x, double& y) const {
    x = (p.x() - Left - (Width - 1) / 2.0) * ScaleX + CenterX;
    y = CenterY - (p.y() - Top - (Height - 1) / 2.0) * ScaleY;
}

int ChartFrame::ClipCode(QPoint p) const {
    int code = 0;
    if (p.x() < Left) code |= 1;
    else if (p.x() > Left + Width - 1) code |= 2;
    if (p.y() < Top) code |= 4;
    else if (p.y() > Top + Height - 1) code |= 8;
    return code;
}

bool ChartFrame::ClipEnd(QPoint& p, int code, QPoint other) const {
    const int64_t dx = int64_t(other.x()) - p.x(), dy = int64_t(other.y()) - p.y();
    const int64_t left = Left, right = int64_t(Left) + Width - 1;
    const int64_t top = Top, bottom = int64_t(Top) + Height - 1;
    // A crossing of a vertical border needs dx, one of a horizontal border
    // dy: a segment parallel to an axis is still clipped at the border it
    // crosses.
    if (dx != 0) {
        for (const int bit : {1, 2}) {
            if (!(code & bit)) continue;
            const int64_t bx = bit == 1 ? left : right;
            const int64_t y = p.y() + dy * (bx - p.x()) / dx;
            if (top <= y && y <= bottom) {
                p = QPoint(static_cast<int>(bx), static_cast<int>(y));
                return true;
            }
        }
    }
    if (dy != 0) {
        for (const int bit : {4, 8}) {
            if (!(code & bit)) continue;
            const int64_t by = bit == 4 ? top : bottom;
            const int64_t x = p.x() + dx * (by - p.y()) / dy;
            if (left <= x && x <= right) {
                p = QPoint(static_cast<int>(x), static_cast<int>(by));
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------- ticks

double ChartFrame::AutoTickStep(double scale) {
    const double t = 30.0 * scale;
    if (!(t > 0.0) || !std::isfinite(t)) return 1.0;
    const double o = std::pow(10.0, std::floor(std::log10(t)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * o >= t) return m * o;
    }
    return 10.0 * o;
}

double ChartFrame::AutoTimeTickStep(double scale) {
    static const double steps[] = {0.1,    0.2,    0.5,    1.0,     3.0,     6.0,     12.0,     30.0,
                                   60.0,   300.0,  900.0,  1800.0,  3600.0,  7200.0,  10800.0,  21600.0,
                                   43200.0, 86400.0, 172800.0, 604800.0, 1209600.0, 3024000.0, 6048000.0};
    const double t = 60.0 * scale;
    for (const double s : steps) {
        if (s >= t) return s;
    }
    return 12096000.0;
}

void ChartFrame::DrawAxes(QPainter& c, bool titles, bool tickLabels, bool box) {
    double xt, yt;
    GetTickStep(xt, yt);
    setPenColor(c, Colors[0]);
    c.setBrush(QBrush(Colors[0], Qt::SolidPattern));
    DrawGridLines(c, xt, yt);
    double xl = xt, yl = yt;
    if (xt / ScaleX < 50.0 && LabelPosX <= 2) xl *= 2.0;
    if (yt / ScaleY < 50.0 && LabelPosY >= 3) yl *= 2.0;
    if (tickLabels) DrawTickLabels(c, xl, yl);
    if (box) DrawFrameBox(c);
    if (titles) DrawAxisTitles(c);
}

void ChartFrame::DrawGridLines(QPainter& c, double xt, double yt) {
    setPen(c, Colors[1], Qt::SolidLine);
    setNoBrush(c);
    double xl[2], yl[2];
    GetLimits(xl, yl);
    QPoint p;
    if (GridX) {
        for (const Tick& t : ticks(xl[0], xl[1], xt)) {
            PosToPixel(t.value, yl[0], p);
            c.drawLine(p.x(), Top, p.x(), Top + Height - 1);
        }
    }
    if (GridY) {
        for (const Tick& t : ticks(yl[0], yl[1], yt)) {
            PosToPixel(xl[0], t.value, p);
            c.drawLine(Left, p.y(), Left + Width - 1, p.y());
        }
    }
}

void ChartFrame::DrawTickLabels(QPainter& c, double xt, double yt) {
    double xl[2], yl[2];
    GetLimits(xl, yl);
    const QColor color = Colors[2];
    // Upright labels of the edge ticks are moved inwards rather than cut: x
    // labels stay on the drawing surface, y labels within the area's rows, so
    // that the labels of stacked panels never run into each other.
    const QRect surface = c.device() ? QRect(0, 0, c.device()->width(), c.device()->height())
                                     : QRect(Left, Top, Width, Height);
    const QRect rows(Left, Top, Width, Height);
    const auto uprightX = [&](QPoint at, const QString& text, int hAlign, int vAlign) {
        const QPoint moved = keptWithin(c, at, text, hAlign, vAlign, surface);
        DrawTextAt(c, QPoint(moved.x(), at.y()), text, color, hAlign, vAlign, 0);
    };
    const auto uprightY = [&](QPoint at, const QString& text, int hAlign, int vAlign) {
        const QPoint moved = keptWithin(c, at, text, hAlign, vAlign, rows);
        DrawTextAt(c, QPoint(at.x(), moved.y()), text, color, hAlign, vAlign, 0);
    };
    QPoint p;
    if (LabelPosX != 0 && LabelPosX != 5) {
        for (const Tick& t : ticks(xl[0], xl[1], xt)) {
            if (LabelPosX == 7 && t.index == 0) continue;
            PosToPixel(t.value, LabelPosX == 7 ? 0.0 : yl[0], p);
            switch (LabelPosX) {
            case 1: uprightX(p - QPoint(0, 1), TickNumberText(t.value, xt), 0, 2); break;
            case 2: uprightX(p, TickNumberText(t.value, xt), 0, 1); break;
            case 3: DrawTextAt(c, p, TickNumberText(t.value, xt), color, 2, 0, 90); break;
            case 4: DrawTextAt(c, p, TickNumberText(t.value, xt), color, 1, 0, 90); break;
            case 6: uprightX(p, TickTimeText(t.value, xt), 0, 2); break;
            case 7: DrawTextAt(c, p, TickNumberText(t.value, xt), color, 0, 2, 0); break;
            default: break;
            }
        }
    }
    if ((LabelPosY >= 1 && LabelPosY <= 4) || LabelPosY == 7) {
        for (const Tick& t : ticks(yl[0], yl[1], yt)) {
            if (LabelPosY == 7 && t.index == 0) continue;
            PosToPixel(LabelPosY == 7 ? 0.0 : xl[0], t.value, p);
            const QString text = TickNumberText(t.value, yt);
            switch (LabelPosY) {
            case 1: uprightY(p, text, 2, 0); break;
            case 2: uprightY(p, text, 1, 0); break;
            case 3: DrawTextAt(c, p, text, color, 0, 1, 90); break;
            case 4: DrawTextAt(c, p, text, color, 0, 2, 90); break;
            case 7: DrawTextAt(c, p + QPoint(2, 0), text, color, 1, 0, 0); break;
            default: break;
            }
        }
    }
}

void ChartFrame::DrawFrameBox(QPainter& c) {
    if (!ShowBox) return;
    setPen(c, Colors[1], Qt::SolidLine);
    setNoBrush(c);
    c.drawRect(Left, Top, Width - 1, Height - 1);
}

void ChartFrame::DrawAxisTitles(QPainter& c) {
    const QColor color = Colors[2];
    if (!LabelX.isEmpty()) {
        const QPoint p(Left + Width / 2, Top + Height + 2 + ((LabelPosX % 2) ? 8 : 0));
        DrawTextAt(c, p, LabelX, color, 0, 2, 0);
    }
    if (!LabelY.isEmpty()) {
        const QPoint p((LabelPosY % 2) ? Left - 20 : Left - 2, Top + Height / 2);
        DrawTextAt(c, p, LabelY, color, 0, 1, 90);
    }
    if (!FrameTitle.isEmpty()) {
        DrawTextAt(c, QPoint(Left + Width / 2, Top - 1), FrameTitle, color, 0, 1, 0);
    }
}

void ChartFrame::DrawRangeRings(QPainter& c, bool tickLabels) {
    double xl[2], yl[2], xt, yt;
    GetLimits(xl, yl);
    GetTickStep(xt, yt);
    const double step = xt;

    double rmin = 1e99, rmax = 0.0;
    for (const double x : xl) {
        for (const double y : yl) {
            const double r = std::hypot(x, y);
            rmin = std::min(rmin, r);
            rmax = std::max(rmax, r);
        }
    }
    const bool inX = xl[0] <= 0.0 && 0.0 <= xl[1];
    const bool inY = yl[0] <= 0.0 && 0.0 <= yl[1];
    double first;
    if (inX && inY) first = 0.0;
    else if (inX) first = std::floor(yl[1] < 0.0 ? -yl[1] / step : yl[0] / step);
    else if (inY) first = std::floor(xl[1] < 0.0 ? -xl[1] / step : xl[0] / step);
    else first = std::floor(rmin / step);
    const double last = std::ceil(rmax / step);
    if (step > 0.0 && std::isfinite(first) && std::isfinite(last) && last - first <= kMaxTicks) {
        for (double k = first; k <= last; k += 1.0) {
            DrawEllipse(c, 0.0, 0.0, Colors[1], k * step, k * step, 1);
        }
    }
    QPoint o;
    PosToPixel(0.0, 0.0, o);
    QPen pen = c.pen();
    pen.setStyle(Qt::SolidLine);
    c.setPen(pen);
    c.drawLine(o.x(), Top, o.x(), Top + Height - 1);
    c.drawLine(Left, o.y(), Left + Width - 1, o.y());
    DrawMarker(c, 0.0, 0.0, 0, Colors[1], 6, 0);

    double xs = xt, ys = yt;
    if (xt / ScaleX < 50.0) xs *= 2.0;
    if (yt / ScaleY < 50.0) ys *= 2.0;
    if (tickLabels) DrawTickLabels(c, xs, ys);
    DrawFrameBox(c);
}

QString ChartFrame::TickNumberText(double value, double step) const {
    int n = 0;
    if (step > 0.0 && std::isfinite(step)) n = std::max(0, static_cast<int>(std::trunc(0.9 - std::log10(step))));
    n = std::min(n, 64);
    return QString::asprintf("%*g", n, value);
}

QString ChartFrame::TickTimeText(double t, double step) const {
    char text[64];
    gnsstime_format(gnsstime_from_gpsweek(TimeLabelWeek, t), text, 1);
    const int start = step < 86400.0 ? 11 : step < 2592000.0 ? 5 : 2;
    const int length = step < 1.0 ? 10 : step < 60.0 ? 8 : 5;
    return QString::fromLatin1(text).mid(start, length);
}

// ---------------------------------------------------------------- markers

namespace {

ChartFrame::MarkMemory markOf(QPoint p, int style, const QColor& color, int size, int rotation) {
    ChartFrame::MarkMemory m;
    m.has = true;
    m.pos = p;
    m.style = style;
    m.size = size;
    m.rotation = rotation;
    m.color = color;
    return m;
}

}  // namespace

bool ChartFrame::IsLastMark(QPoint p, int style, const QColor& color, int size, int rotation) const {
    if (!LastMark.has) {
        if (!FirstMarkAsked.has) FirstMarkAsked = markOf(p, style, color, size, rotation);
        return false;
    }
    return p == LastMark.pos && style == LastMark.style && color == LastMark.color && size == LastMark.size &&
           rotation == LastMark.rotation;
}

ChartFrame::MarkMemory ChartFrame::MarkState() const { return LastMark; }

void ChartFrame::SetMarkState(const MarkMemory& m) { LastMark = m; }

void ChartFrame::RememberMark(QPoint p, int style, const QColor& color, int size, int rotation) {
    LastMark = markOf(p, style, color, size, rotation);
}

void ChartFrame::DrawMarker(QPainter& c, QPoint p, int style, const QColor& color, int size,
                            int rotation) {
    if (IsLastMark(p, style, color, size, rotation)) return;
    RememberMark(p, style, color, size, rotation);

    const int s = std::max(size, 1);
    const int h = s / 2;
    const int x = p.x(), y = p.y();
    setPenColor(c, color);
    if (style == 0) {
        setSolidBrush(c, color);
    } else {
        setNoBrush(c);
    }

    auto outline = [&](const std::vector<QPoint>& local) {
        std::vector<QPoint> out(local.size());
        RotateShape(local.data(), static_cast<int>(local.size()), p, rotation, out.data());
        DrawPolyline(c, out.data(), static_cast<int>(out.size()), color, 0);
    };
    switch (style) {
    case 0:
    case 1: c.drawEllipse(x - h, y - h, s + 1, s + 1); break;
    case 2: c.drawRect(x - h, y - h, s + 1, s + 1); break;
    case 3:
        c.drawLine(x - h, y - h, x - h + s + 1, y - h + s + 1);
        c.drawLine(x - h, y - h + s + 1, x - h + s + 1, y - h);
        break;
    case 4: outline({{-h, 0}, {h, 0}}); break;
    case 5:
        c.drawLine(x - h, y, x - h + s + 1, y);
        c.drawLine(x, y - h + s + 1, x, y - h);
        break;
    case 10: outline({{-h, 0}, {h, 0}, {h - 7, 2}, {h, 0}, {h - 7, -2}, {h, 0}}); break;
    case 11: outline({{-h, -5}, {-h, 5}, {-h, 0}, {h, 0}, {h, -5}, {h, 5}}); break;
    case 12: outline({{-5, -h}, {5, -h}, {0, -h}, {0, h}, {-5, h}, {5, h}}); break;
    case 13: {
        outline({{3 * s / 40, 0},
                 {-4 * s / 40, 5 * s / 40},
                 {0, 20 * s / 40},
                 {0, -20 * s / 40},
                 {0, -10 * s / 40},
                 {-8 * s / 40, -10 * s / 40},
                 {8 * s / 40, -10 * s / 40}});
        const QPoint local(0, h + 12);
        QPoint at;
        RotateShape(&local, 1, p, rotation, &at);
        DrawTextAt(c, at, QStringLiteral("N"), color, 0, 0, rotation);
        break;
    }
    default: break;
    }
}

void ChartFrame::DrawMarker(QPainter& c, double x, double y, int style, const QColor& color,
                            int size, int rotation) {
    QPoint p;
    if (PosToPixel(x, y, p)) DrawMarker(c, p, style, color, size, rotation);
}

void ChartFrame::DrawOutlinedMarker(QPainter& c, QPoint p, int style, const QColor& color,
                                    const QColor& outline, int size, int rotation) {
    for (const QPoint d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)}) {
        DrawMarker(c, p + d, style, outline, size, rotation);
    }
    DrawMarker(c, p, style, color, size, rotation);
}

void ChartFrame::DrawOutlinedMarker(QPainter& c, double x, double y, int style,
                                    const QColor& color, const QColor& outline, int size,
                                    int rotation) {
    QPoint p;
    if (PosToPixel(x, y, p)) DrawOutlinedMarker(c, p, style, color, outline, size, rotation);
}

namespace {

// Pixels painted by a filled circle, circle or square marker, as offsets
// from its centre pixel: the marker drawn once with the painter's pen on a
// transparent scratch image, kept for the next call with the same style,
// size and pen. Empty when the painter draws in a way that the same marker
// may paint differently elsewhere (anti-aliasing, transforms, blending,
// engines other than the raster one).
const std::vector<QPoint>& markerFootprint(const QPainter& c, int style, int size) {
    static const std::vector<QPoint> none;
    const QPaintDevice* device = c.device();
    if (style > 2 || !device || !c.paintEngine() || c.paintEngine()->type() != QPaintEngine::Raster ||
        c.testRenderHint(QPainter::Antialiasing) || !c.deviceTransform().isIdentity() || c.opacity() != 1.0 ||
        c.compositionMode() != QPainter::CompositionMode_SourceOver || device->devicePixelRatioF() != 1.0 ||
        c.pen().style() != Qt::SolidLine || c.pen().brush().style() != Qt::SolidPattern) {
        return none;
    }
    const int s = std::max(size, 1);
    const int margin = s + 8 + static_cast<int>(std::ceil(c.pen().widthF()));
    if (margin > 200) return none;
    // The pen as the scratch image is drawn with: only its colour differs
    // from the painter's.
    QPen pen = c.pen();
    pen.setColor(Qt::white);
    // The painter's hints too (rounding of aliased shapes).
    const QPainter::RenderHints hints = c.renderHints();
    struct Entry {
        int style, size;
        QPen pen;
        QPainter::RenderHints hints;
        std::vector<QPoint> footprint;
    };
    static thread_local std::vector<Entry> cache;
    for (const Entry& e : cache) {
        if (e.style == style && e.size == size && e.pen == pen && e.hints == hints) return e.footprint;
    }
    if (cache.size() >= 64) cache.erase(cache.begin());
    std::vector<QPoint> out;
    QImage scratch(2 * margin + 1, 2 * margin + 1, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    {
        QPainter p(&scratch);
        p.setRenderHints(hints);
        p.setPen(pen);
        p.setBrush(style == 0 ? QBrush(Qt::white, Qt::SolidPattern) : QBrush(Qt::NoBrush));
        const int h = s / 2;
        if (style == 2) {
            p.drawRect(margin - h, margin - h, s + 1, s + 1);
        } else {
            p.drawEllipse(margin - h, margin - h, s + 1, s + 1);
        }
    }
    for (int y = 0; y < scratch.height(); y++) {
        const QRgb* line = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
        for (int x = 0; x < scratch.width(); x++) {
            if (qAlpha(line[x]) != 0) out.push_back(QPoint(x - margin, y - margin));
        }
    }
    // A marker that paints nothing would pass for covered everywhere.
    if (out.empty()) out.push_back(QPoint(0, 0));
    cache.push_back({style, size, pen, hints, std::move(out)});
    return cache.back().footprint;
}

// What the markers of one DrawMarkers call have painted so far: the colour
// of every device pixel they painted (valid where its stamp is the call's).
struct MarkerCoverage {
    std::vector<QRgb> colors;
    std::vector<uint32_t> stamps;
    uint32_t stamp = 0;
    int width = 0, height = 0;

    void begin(int w, int h) {
        if (w != width || h != height || ++stamp == 0) {
            width = w;
            height = h;
            colors.assign(static_cast<size_t>(w) * h, 0);
            stamps.assign(static_cast<size_t>(w) * h, 0);
            stamp = 1;
        }
    }
    // Whether every pixel of the footprint at p holds rgb already.
    bool covered(QPoint p, const std::vector<QPoint>& footprint, QRgb rgb) const {
        for (const QPoint& d : footprint) {
            const int x = p.x() + d.x(), y = p.y() + d.y();
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            const size_t i = static_cast<size_t>(y) * width + x;
            if (stamps[i] != stamp || colors[i] != rgb) return false;
        }
        return true;
    }
    // Records a marker painted at p; a translucent one (valid false) leaves
    // its pixels unknown.
    void paint(QPoint p, const std::vector<QPoint>& footprint, QRgb rgb, bool valid) {
        for (const QPoint& d : footprint) {
            const int x = p.x() + d.x(), y = p.y() + d.y();
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            const size_t i = static_cast<size_t>(y) * width + x;
            stamps[i] = valid ? stamp : 0;
            colors[i] = rgb;
        }
    }
};

}  // namespace

namespace {

// An opaque marker of one style, size and colour drawn once, antialiased,
// into a small image: the markers of a dense series are that image copied
// to their pixels. Only where a marker drawn at any whole pixel paints the
// same as at any other (a raster painter moved by whole pixels at most, no
// scaling, plain blending) and its pen is solid.
struct StampPixel {
    int dx, dy;  // from the marker's centre
    QRgb value;  // premultiplied
};

struct MarkerStamp {
    QImage image;
    int margin = 0;
    QRect painted;                  // pixels of the image the marker paints (image coordinates)
    std::vector<StampPixel> inked;  // those pixels, row by row
};

bool stampable(const QPainter& c, int style, const QColor& color) {
    const QPaintDevice* device = c.device();
    if (style > 2 || color.alpha() != 255 || !device || !c.paintEngine() ||
        c.paintEngine()->type() != QPaintEngine::Raster || !c.testRenderHint(QPainter::Antialiasing) ||
        c.opacity() != 1.0 || c.compositionMode() != QPainter::CompositionMode_SourceOver ||
        device->devicePixelRatioF() != 1.0 || c.pen().style() != Qt::SolidLine ||
        c.pen().brush().style() != Qt::SolidPattern) {
        return false;
    }
    const QTransform t = c.deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

const MarkerStamp& markerStamp(const QPainter& c, int style, int size, const QColor& color) {
    struct Entry {
        int style, size;
        QRgb rgb;
        qreal penWidth;
        MarkerStamp stamp;
    };
    static thread_local std::vector<Entry> cache;
    const qreal penWidth = c.pen().widthF();
    for (const Entry& e : cache) {
        if (e.style == style && e.size == size && e.rgb == color.rgba() && e.penWidth == penWidth) return e.stamp;
    }
    if (cache.size() >= 64) cache.erase(cache.begin());
    Entry e{style, size, color.rgba(), penWidth, {}};
    const int s = std::max(size, 1);
    const int h = s / 2;
    e.stamp.margin = s + 4 + static_cast<int>(std::ceil(penWidth));
    const int m = e.stamp.margin;
    e.stamp.image = QImage(2 * m + 1, 2 * m + 1, QImage::Format_ARGB32_Premultiplied);
    e.stamp.image.fill(Qt::transparent);
    {
        QPainter p(&e.stamp.image);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPen pen = c.pen();
        pen.setColor(color);
        p.setPen(pen);
        p.setBrush(style == 0 ? QBrush(color, Qt::SolidPattern) : QBrush(Qt::NoBrush));
        if (style == 2) {
            p.drawRect(m - h, m - h, s + 1, s + 1);
        } else {
            p.drawEllipse(m - h, m - h, s + 1, s + 1);
        }
    }
    int left = m, right = m, top = m, bottom = m;
    for (int y = 0; y < e.stamp.image.height(); y++) {
        const QRgb* line = reinterpret_cast<const QRgb*>(e.stamp.image.constScanLine(y));
        for (int x = 0; x < e.stamp.image.width(); x++) {
            if (qAlpha(line[x]) == 0) continue;
            e.stamp.inked.push_back({x - m, y - m, line[x]});
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    e.stamp.painted = QRect(QPoint(left, top), QPoint(right, bottom));
    cache.push_back(std::move(e));
    return cache.back().stamp;
}

// Source-over of a premultiplied pixel s onto d, two channels at a time;
// each channel is s + round(d * (255 - alpha(s)) / 255).
inline QRgb over(QRgb s, QRgb d) {
    const uint ia = 255 - qAlpha(s);
    if (ia == 0) return s;
    uint rb = (d & 0xff00ffu) * ia + 0x800080u;
    rb = ((rb + ((rb >> 8) & 0xff00ffu)) >> 8) & 0xff00ffu;
    uint ag = ((d >> 8) & 0xff00ffu) * ia + 0x800080u;
    ag = (ag + ((ag >> 8) & 0xff00ffu)) & 0xff00ff00u;
    return s + (rb | ag);
}

// Source-over of a stamp centred on device pixel (x, y) of an image with
// `bits`, `stride`, `width` and `height`, clipped to the image.
// The image the painter paints straight onto when it is unclipped, not
// shared (bits() would detach a copy away from the painter) and of 32 bits
// per pixel: RGB32 or premultiplied ARGB32, with `plainArgb` also ARGB32.
// Null for any other device.
QImage* directImage(QPainter& c, bool plainArgb) {
    if (c.device()->devType() != QInternal::Image || c.hasClipping()) return nullptr;
    QImage* image = static_cast<QImage*>(c.device());
    const QImage::Format f = image->format();
    const bool format = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied ||
                        (plainArgb && f == QImage::Format_ARGB32);
    return format && image->isDetached() ? image : nullptr;
}

void blendStamp(uchar* bits, qsizetype stride, int width, int height, const MarkerStamp& stamp, int x, int y) {
    const int m = stamp.margin;
    const QRect& r = stamp.painted;
    const int x0 = x - m + r.left(), x1 = x - m + r.right();
    const int y0 = y - m + r.top(), y1 = y - m + r.bottom();
    if (x1 < 0 || y1 < 0 || x0 >= width || y0 >= height) return;
    const bool inside = x0 >= 0 && y0 >= 0 && x1 < width && y1 < height;
    for (const StampPixel& sp : stamp.inked) {
        const int px = x + sp.dx, py = y + sp.dy;
        if (!inside && (px < 0 || py < 0 || px >= width || py >= height)) continue;
        QRgb& d = reinterpret_cast<QRgb*>(bits + py * stride)[px];
        d = over(sp.value, d);
    }
}

}  // namespace

void ChartFrame::DrawFootprints(QPainter& c, QImage& image, const std::vector<QPoint>& footprint,
                                const std::vector<int>& drawn, const std::vector<QPoint>& pixels,
                                const QVector<QColor>& colors, int style, int size, int rotation) {
    // The footprint as row spans: dy, first dx, last dx.
    struct Span {
        int dy, x0, x1;
    };
    std::vector<Span> spans;
    {
        std::vector<QPoint> sorted(footprint);
        std::sort(sorted.begin(), sorted.end(), [](const QPoint& a, const QPoint& b) {
            return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
        });
        for (const QPoint& d : sorted) {
            if (!spans.empty() && spans.back().dy == d.y() && spans.back().x1 + 1 == d.x()) {
                spans.back().x1 = d.x();
            } else {
                spans.push_back({d.y(), d.x(), d.x()});
            }
        }
    }
    int left = 0, right = 0, top = 0, bottom = 0;
    for (const Span& r : spans) {
        left = std::min(left, r.x0);
        right = std::max(right, r.x1);
        top = std::min(top, r.dy);
        bottom = std::max(bottom, r.dy);
    }
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int w = image.width(), h = image.height();
    const QColor* painted = nullptr;  // colour of the last marker set directly
    QPoint lastPos;
    QRgb lastRgb = 0;
    for (size_t k = 0; k < drawn.size(); k++) {
        const QPoint p = pixels[k];
        const QColor& color = colors[drawn[k]];
        const QRgb rgb = color.rgba();
        if (painted) {
            // A repeat of the marker just written would write the same pixels.
            if (p == lastPos && rgb == lastRgb) continue;
        } else if (IsLastMark(p, style, color, size, rotation)) {
            // DrawMarker drops it: what it painted may have been drawn over since.
            continue;
        }
        if (qAlpha(rgb) != 255) {
            if (painted) RememberMark(lastPos, style, *painted, size, rotation);
            DrawMarker(c, p, style, color, size, rotation);
            painted = nullptr;
            continue;
        }
        const int x = p.x(), y = p.y();
        if (x + left >= 0 && y + top >= 0 && x + right < w && y + bottom < h) {
            uchar* centre = bits + y * stride + static_cast<qsizetype>(x) * 4;
            for (const Span& r : spans) {
                QRgb* row = reinterpret_cast<QRgb*>(centre + r.dy * stride);
                std::fill(row + r.x0, row + r.x1 + 1, rgb);
            }
        } else {
            for (const Span& r : spans) {
                const int py = y + r.dy;
                if (py < 0 || py >= h) continue;
                const int x0 = std::max(x + r.x0, 0), x1 = std::min(x + r.x1, w - 1);
                QRgb* row = reinterpret_cast<QRgb*>(bits + py * stride);
                for (int px = x0; px <= x1; px++) row[px] = rgb;
            }
        }
        lastPos = p;
        lastRgb = rgb;
        painted = &color;
    }
    if (painted) {
        // The marker memory describes the last one as DrawMarker would.
        RememberMark(lastPos, style, *painted, size, rotation);
        leaveAsMarker(c, *painted, style);
    }
}

void ChartFrame::DrawMarkers(QPainter& c, const double* x, const double* y,
                             const QVector<QColor>& colors, int n, int style, int size,
                             int rotation) {
    // The markers drawn are those of the points inside whose pixel differs
    // from the previous drawn one. Of markers alike on one pixel only the last
    // is drawn: each pixel shows the last marker over it, which is never left
    // out.
    static thread_local std::vector<int> drawn;
    static thread_local std::vector<QPoint> pixels;
    drawn.clear();
    pixels.clear();
    {
        QPoint previous(0, 0), p;
        // PosToPixel, its arithmetic in its order, with the frame's fields
        // read once.
        const double halfWidth = (Width - 1) / 2.0, rowCentre = (Height - 1) / 2.0 + Top;
        const double cx = CenterX, cy = CenterY, sx = ScaleX, sy = ScaleY, left = Left, top = Top;
        const double right = Left + Width - 1 + 0.1, bottom = Top + Height - 1 + 0.1;
        const auto toInsidePixel = [&](double px, double py, QPoint& out) {
            const double fx = (px - cx) / sx + halfWidth + left;
            const double fy = rowCentre - (py - cy) / sy;
            out = QPoint(toPixel(fx), toPixel(fy));
            return left - 0.1 < fx && fx < right && top - 0.1 < fy && fy < bottom;
        };
        for (int i = 0; i < n && i < colors.size(); i++) {
            if (!toInsidePixel(x[i], y[i], p) || p == previous) continue;
            previous = p;
            drawn.push_back(i);
            pixels.push_back(p);
        }
    }
    // On an unclipped 32-bit image an opaque marker's pixels are set directly:
    // the footprint is what the painter paints there. Setting a pixel costs
    // no more than asking whether it is set, so such markers are all written.
    const std::vector<QPoint>& footprint = markerFootprint(c, style, size);
    QImage* image = footprint.empty() ? nullptr : directImage(c, true);
    if (image) {
        DrawFootprints(c, *image, footprint, drawn, pixels, colors, style, size, rotation);
        return;
    }
    if (drawn.size() > 1 && Width > 0 && Height > 0) {
        // The colours of the call, up to 32 of them, as bits; more colours
        // keep every marker.
        std::vector<QRgb> palette;
        std::vector<uint8_t> colorIndex(drawn.size());
        bool few = true;
        for (size_t k = 0; k < drawn.size() && few; k++) {
            const QRgb rgb = colors[drawn[k]].rgba();
            size_t j = 0;
            while (j < palette.size() && palette[j] != rgb) j++;
            if (j == palette.size()) {
                if (palette.size() >= 32) few = false;
                palette.push_back(rgb);
            }
            colorIndex[k] = static_cast<uint8_t>(j);
        }
        if (few) {
            // Cleared after use, cell by cell: a frame is drawn many times.
            static thread_local std::vector<uint32_t> seen;
            if (seen.size() != static_cast<size_t>(Width) * Height) seen.assign(static_cast<size_t>(Width) * Height, 0);
            std::vector<char> keep(drawn.size(), 0);
            for (size_t k = drawn.size(); k-- > 0;) {
                const QPoint& p = pixels[k];
                const int px = std::clamp(p.x() - Left, 0, Width - 1), py = std::clamp(p.y() - Top, 0, Height - 1);
                uint32_t& bits = seen[static_cast<size_t>(py) * Width + px];
                const uint32_t bit = 1u << colorIndex[k];
                // Pixels on the area's edge (within the 0.1 pixel margin) may
                // share a cell with a neighbour outside: those are all kept.
                const bool edge = px != p.x() - Left || py != p.y() - Top;
                if (edge || !(bits & bit)) keep[k] = 1;
                if (!edge) bits |= bit;
            }
            size_t out = 0;
            for (size_t k = 0; k < drawn.size(); k++) {
                const QPoint& p = pixels[k];
                const int px = std::clamp(p.x() - Left, 0, Width - 1), py = std::clamp(p.y() - Top, 0, Height - 1);
                seen[static_cast<size_t>(py) * Width + px] = 0;
                if (!keep[k]) continue;
                drawn[out] = drawn[k];
                pixels[out] = pixels[k];
                out++;
            }
            drawn.resize(out);
            pixels.resize(out);
        }
    }

    // Antialiased markers are copies of one drawn marker per colour; on an
    // unclipped 32-bit image they are blended in directly.
    if (!drawn.empty() && stampable(c, style, colors[drawn[0]])) {
        QImage* target = directImage(c, false);
        const int shiftX = target ? static_cast<int>(c.deviceTransform().dx()) : 0;
        const int shiftY = target ? static_cast<int>(c.deviceTransform().dy()) : 0;
        uchar* targetBits = target ? target->bits() : nullptr;
        const qsizetype targetStride = target ? target->bytesPerLine() : 0;
        const QColor* last = nullptr;
        const MarkerStamp* stamp = nullptr;
        QRgb stampRgb = 0;
        for (size_t k = 0; k < drawn.size(); k++) {
            const QPoint p = pixels[k];
            const QColor& color = colors[drawn[k]];
            if (IsLastMark(p, style, color, size, rotation)) continue;
            if (color.alpha() != 255) {
                DrawMarker(c, p, style, color, size, rotation);
                last = nullptr;
                continue;
            }
            // The stamp of the previous marker stays valid until the next look-up.
            if (!stamp || stampRgb != color.rgba()) {
                stamp = &markerStamp(c, style, size, color);
                stampRgb = color.rgba();
            }
            if (target) {
                blendStamp(targetBits, targetStride, target->width(), target->height(), *stamp, p.x() + shiftX,
                           p.y() + shiftY);
            } else {
                c.drawImage(QPoint(p.x() - stamp->margin, p.y() - stamp->margin), stamp->image);
            }
            RememberMark(p, style, color, size, rotation);
            last = &color;
        }
        // The painter left as the last marker would leave it.
        if (last) leaveAsMarker(c, *last, style);
        return;
    }

    // Dense series put many markers on pixels that markers of the same colour
    // painted already; such a marker would change no pixel and is left out.
    static thread_local MarkerCoverage coverage;
    if (!footprint.empty()) coverage.begin(c.device()->width(), c.device()->height());
    for (size_t k = 0; k < drawn.size(); k++) {
        const QPoint p = pixels[k];
        const QColor& color = colors[drawn[k]];
        if (footprint.empty()) {
            DrawMarker(c, p, style, color, size, rotation);
            continue;
        }
        const bool opaque = color.alpha() == 255;
        const QRgb rgb = color.rgba();
        // A repeat of the last marker is dropped by DrawMarker: then nothing
        // is painted now (what it painted may have been drawn over since).
        if (IsLastMark(p, style, color, size, rotation)) continue;
        if (opaque && coverage.covered(p, footprint, rgb)) {
            // The marker memory describes it as DrawMarker would.
            RememberMark(p, style, color, size, rotation);
            continue;
        }
        DrawMarker(c, p, style, color, size, rotation);
        coverage.paint(p, footprint, rgb, opaque);
    }
}

// ---------------------------------------------------------------- lines and shapes

void ChartFrame::DrawEllipse(QPainter& c, QPoint center, const QColor& color, int rx, int ry,
                             int lineStyle) {
    setPen(c, color, penStyle(lineStyle));
    setNoBrush(c);
    c.drawEllipse(QRect(center.x() - rx, center.y() - ry, 2 * rx, 2 * ry));
}

void ChartFrame::DrawEllipse(QPainter& c, double x, double y, const QColor& color, double rx,
                             double ry, int lineStyle) {
    QPoint p;
    PosToPixel(x, y, p);
    // Radii beyond the pixel range are as good as infinite.
    const int prx = truncToInt(std::min(rx / ScaleX + 0.5, kMaxPixel / 4));
    const int pry = truncToInt(std::min(ry / ScaleY + 0.5, kMaxPixel / 4));
    DrawEllipse(c, p, color, prx, pry, lineStyle);
}

void ChartFrame::DrawPolyline(QPainter& c, const QPoint* points, int n, const QColor& color,
                              int lineStyle) {
    setPen(c, color, penStyle(lineStyle));
    setNoBrush(c);
    int previous = kNoCode;
    int runStart = 0;
    for (int i = 0; i < n; i++) {
        const int code = ClipCode(points[i]);
        if (code != previous) {
            if (code == 0) {
                runStart = i;
            } else if (previous == 0) {
                c.drawPolyline(points + runStart, i - runStart);
            }
            if (i > 0 && (previous & code) == 0) {
                QPoint a = points[i - 1], b = points[i];
                bool ok = true;
                if (previous) ok = ClipEnd(a, previous, points[i]);
                if (ok && code) ok = ClipEnd(b, code, points[i - 1]);
                if (ok) {
                    const QPoint segment[2] = {a, b};
                    c.drawPolyline(segment, 2);
                }
            }
        }
        previous = code;
    }
    if (n > 0 && previous == 0) c.drawPolyline(points + runStart, n - runStart);
}

namespace {

// Reduces each run of consecutive pixels on one column (byColumn) or one row
// to its first pixel, its extremes along the run (in the order they came)
// and its last pixel. The segments of such a run all lie on that column or
// row, so a solid line through the kept pixels covers the same pixels of it,
// clipped or not, and the segments into and out of the run stay as they
// were. Dashed lines are not reduced: their pattern follows the path length.
size_t reduceRuns(QPoint* points, size_t n, bool byColumn) {
    if (n < 5) return n;
    const auto along = [byColumn](const QPoint& p) { return byColumn ? p.x() : p.y(); };
    const auto across = [byColumn](const QPoint& p) { return byColumn ? p.y() : p.x(); };
    size_t out = 0;
    for (size_t a = 0; a < n;) {
        size_t b = a + 1;
        while (b < n && along(points[b]) == along(points[a])) b++;
        if (b - a <= 4) {
            for (size_t i = a; i < b; i++) points[out++] = points[i];
        } else {
            size_t low = a, high = a;
            for (size_t i = a + 1; i < b; i++) {
                if (across(points[i]) < across(points[low])) low = i;
                if (across(points[i]) > across(points[high])) high = i;
            }
            // The first, the extremes and the last; of the two orders of the
            // extremes the one with the shorter path (fewer pixels painted
            // twice).
            const QPoint first = points[a], last = points[b - 1];
            const QPoint lo = points[low], hi = points[high];
            const int f = across(first), l = across(last), mn = across(lo), mx = across(hi);
            const bool lowFirst = (f - mn) + (mx - l) <= (mx - f) + (l - mn);
            points[out++] = first;
            points[out++] = lowFirst ? lo : hi;
            points[out++] = lowFirst ? hi : lo;
            points[out++] = last;
        }
        a = b;
    }
    // Drop the repeats the reduction made (a run's first pixel may be an extreme).
    return static_cast<size_t>(std::unique(points, points + out) - points);
}

void reduceRuns(std::vector<QPoint>& points, bool byColumn) {
    points.resize(reduceRuns(points.data(), points.size(), byColumn));
}

#if defined(__SSE2__)
// toPixel of two values: NaN to -kMaxPixel, floor(clamp(f + 0.5)).
inline __m128i toPixels(__m128d f) {
    const __m128d half = _mm_set1_pd(0.5), one = _mm_set1_pd(1.0);
    const __m128d low = _mm_set1_pd(-kMaxPixel), high = _mm_set1_pd(kMaxPixel);
    // max() gives its second operand for NaN: NaN goes to -kMaxPixel.
    const __m128d v = _mm_min_pd(_mm_max_pd(_mm_add_pd(f, half), low), high);
    __m128d t = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
    t = _mm_sub_pd(t, _mm_and_pd(_mm_cmpgt_pd(t, v), one));
    return _mm_cvttpd_epi32(t);
}
#endif

// Pixel columns of n x values as PosToPixel finds them (its arithmetic in
// its order, rounded as toPixel rounds).
void columnsOf(const double* x, int n, double cx, double sx, double halfWidth, double left, int* out) {
    int i = 0;
#if defined(__SSE2__)
    // Two values at a time: the same IEEE operations, so the same pixels.
    const __m128d vcx = _mm_set1_pd(cx), vsx = _mm_set1_pd(sx), vhw = _mm_set1_pd(halfWidth);
    const __m128d vleft = _mm_set1_pd(left);
    for (; i + 1 < n; i += 2) {
        const __m128d fx =
            _mm_add_pd(_mm_add_pd(_mm_div_pd(_mm_sub_pd(_mm_loadu_pd(x + i), vcx), vsx), vhw), vleft);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), toPixels(fx));
    }
#endif
    for (; i < n; i++) out[i] = toPixel((x[i] - cx) / sx + halfWidth + left);
}

// The pixels of n data points on the given pixel columns (their rows as
// PosToPixel finds them), consecutive repeats dropped, written to out;
// returns their count.
size_t pixelsOf(const int* columns, const double* y, int n, double cy, double sy, double rowCentre, QPoint* out) {
    size_t m = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128d vcy = _mm_set1_pd(cy), vsy = _mm_set1_pd(sy), vrow = _mm_set1_pd(rowCentre);
    for (; i + 1 < n; i += 2) {
        const __m128d fy = _mm_sub_pd(vrow, _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(y + i), vcy), vsy));
        alignas(16) int py[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(py), toPixels(fy));
        for (int k = 0; k < 2; k++) {
            const QPoint p(columns[i + k], py[k]);
            if (m == 0 || out[m - 1] != p) out[m++] = p;
        }
    }
#endif
    for (; i < n; i++) {
        const QPoint p(columns[i], toPixel(rowCentre - (y[i] - cy) / sy));
        if (m == 0 || out[m - 1] != p) out[m++] = p;
    }
    return m;
}

// The pixel columns of the last x values converted, with the values and the
// mapping: stacked panels draw their series over the same times.
struct KeptColumns {
    std::vector<double> x;
    std::vector<int> columns;
    double cx = 0.0, sx = 0.0, halfWidth = 0.0, left = 0.0;
};

const int* keptColumnsOf(const double* x, int n, double cx, double sx, double halfWidth, double left) {
    static thread_local KeptColumns kept;
    if (n <= 0) return nullptr;
    const size_t size = static_cast<size_t>(n);
    // Compared by their bits: equal bits convert to equal pixels.
    if (kept.x.size() != size || kept.cx != cx || kept.sx != sx || kept.halfWidth != halfWidth || kept.left != left ||
        std::memcmp(kept.x.data(), x, size * sizeof(double)) != 0) {
        kept.x.assign(x, x + n);
        kept.columns.resize(size);
        columnsOf(x, n, cx, sx, halfWidth, left, kept.columns.data());
        kept.cx = cx;
        kept.sx = sx;
        kept.halfWidth = halfWidth;
        kept.left = left;
    }
    return kept.columns.data();
}

}  // namespace

void ChartFrame::DrawPolyline(QPainter& c, const double* x, const double* y, int n,
                              const QColor& color, int lineStyle) {
    static thread_local std::vector<QPoint> kept;
    const double halfWidth = (Width - 1) / 2.0, rowCentre = (Height - 1) / 2.0 + Top;
    // The buffer only grows: the frames of a plot draw alike series.
    if (kept.size() < static_cast<size_t>(std::max(n, 0))) kept.resize(static_cast<size_t>(n));
    const int* columns = keptColumnsOf(x, std::max(n, 0), CenterX, ScaleX, halfWidth, Left);
    size_t count = pixelsOf(columns, y, n, CenterY, ScaleY, rowCentre, kept.data());
    if (FastLines && color.alpha() == 255 && penStyle(lineStyle) == Qt::SolidLine && c.pen().widthF() <= 1.0 &&
        !c.testRenderHint(QPainter::Antialiasing)) {
        int dx = 0, dy = 0;
        if (QImage* image = directImage(c, dx, dy)) {
            DrawFastLines(c, *image, dx, dy, kept.data(), count, color);
            return;
        }
    }
    // Dense data put many points on one pixel column (a time series) or row:
    // only what a pixel can show goes to the painter.
    const QPen& pen = c.pen();
    if (penStyle(lineStyle) != Qt::SolidLine || pen.widthF() > 1.0) {
        DrawPolyline(c, kept.data(), static_cast<int>(count), color, lineStyle);
        return;
    }
    count = reduceRuns(kept.data(), count, true);
    const bool aa = c.testRenderHint(QPainter::Antialiasing);
    if (pen.capStyle() != Qt::SquareCap ||
        (c.paintEngine() && c.paintEngine()->type() != QPaintEngine::Raster)) {
        count = reduceRuns(kept.data(), count, false);
        DrawPolyline(c, kept.data(), static_cast<int>(count), color, lineStyle);
        return;
    }
    // A run on one column paints the pixels from its lowest to its highest
    // row (within the area): that span is filled, and the line goes on from
    // the run's first pixel to its last. With antialiasing the ends of the
    // span differ from a line's by partial coverage only.
    static thread_local std::vector<QPoint> line;
    static thread_local std::vector<QRect> spans;
    line.clear();
    spans.clear();
    const size_t n2 = count;
    for (size_t a = 0; a < n2;) {
        size_t b = a + 1;
        while (b < n2 && kept[b].x() == kept[a].x()) b++;
        line.push_back(kept[a]);
        if (b - a >= 3) {
            int lo = kept[a].y(), hi = lo;
            for (size_t i = a + 1; i < b; i++) {
                lo = std::min(lo, kept[i].y());
                hi = std::max(hi, kept[i].y());
            }
            const int x0 = kept[a].x();
            lo = std::max(lo, Top);
            hi = std::min(hi, Top + Height - 1);
            if (x0 >= Left && x0 <= Left + Width - 1 && lo <= hi) spans.push_back(QRect(x0, lo, 1, hi - lo + 1));
        }
        if (b - a >= 2) line.push_back(kept[b - 1]);
        a = b;
    }
    reduceRuns(line, false);
    DrawPolyline(c, line.data(), static_cast<int>(line.size()), color, lineStyle);
    // An antialiased thin line through whole-pixel points covers the pixel
    // column from the first point's row to the last one's.
    if (aa) {
        for (QRect& r : spans) r.setHeight(std::max(r.height() - 1, 1));
    }
    // Whole pixels of an opaque colour: written straight into the image
    // where the painter allows it (what the painter's fill would paint).
    int dx = 0, dy = 0;
    QImage* image = color.alpha() == 255 ? directImage(c, dx, dy) : nullptr;
    if (image) {
        fillDirect(*image, dx, dy, spans, color);
    } else if (!aa) {
        for (const QRect& r : spans) c.fillRect(r, color);
    } else {
        for (const QRect& r : spans) c.fillRect(QRectF(r), color);
    }
}

void ChartFrame::DrawFastLines(QPainter& c, QImage& image, int dx, int dy, const QPoint* points, size_t n,
                               const QColor& color) {
    setPen(c, color, Qt::SolidLine);
    setNoBrush(c);
    const QRgb rgb = color.rgba();
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // The area within the image (logical pixels).
    const int x0 = std::max(Left, -dx), x1 = std::min(Left + Width - 1, image.width() - 1 - dx);
    const int y0 = std::max(Top, -dy), y1 = std::min(Top + Height - 1, image.height() - 1 - dy);
    const auto inside = [&](const QPoint& p) { return x0 <= p.x() && p.x() <= x1 && y0 <= p.y() && p.y() <= y1; };
    const auto set = [&](int x, int y) { reinterpret_cast<QRgb*>(bits + (y + dy) * stride)[x + dx] = rgb; };
    for (size_t i = 0; i + 1 < n; i++) {
        const QPoint a = points[i], b = points[i + 1];
        if (!inside(a) || !inside(b)) {
            const QPoint segment[2] = {a, b};
            DrawPolyline(c, segment, 2, color, 0);
            continue;
        }
        // Bresenham's steps along the longer axis, both ends set.
        const int ax = std::abs(b.x() - a.x()), ay = std::abs(b.y() - a.y());
        const int sx = b.x() > a.x() ? 1 : -1, sy = b.y() > a.y() ? 1 : -1;
        int x = a.x(), y = a.y();
        if (ay >= ax) {
            int e = 2 * ax - ay;
            for (int k = 0; k <= ay; k++, y += sy) {
                set(x, y);
                if (e > 0) {
                    x += sx;
                    e -= 2 * ay;
                }
                e += 2 * ax;
            }
        } else {
            int e = 2 * ay - ax;
            for (int k = 0; k <= ax; k++, x += sx) {
                set(x, y);
                if (e > 0) {
                    y += sy;
                    e -= 2 * ax;
                }
                e += 2 * ay;
            }
        }
    }
}

void ChartFrame::DrawFilledPolygon(QPainter& c, const QPoint* points, int n, const QColor& line,
                                   const QColor& fill, int lineStyle) {
    if (n > kMaxPolygonPoints || n < 2) return;
    int xmin = 1000000, xmax = 0, ymin = 1000000, ymax = 0;
    for (int i = 0; i < n - 1; i++) {
        xmin = std::min(xmin, points[i].x());
        xmax = std::max(xmax, points[i].x());
        ymin = std::min(ymin, points[i].y());
        ymax = std::max(ymax, points[i].y());
    }
    if (xmax < Left || xmin > Left + Width - 1 || ymax < Top || ymin > Top + Height - 1) return;
    setPen(c, line, penStyle(lineStyle));
    c.setBrush(QBrush(fill, Qt::SolidPattern));
    c.drawPolygon(points, n - 1, Qt::OddEvenFill);
}

void ChartFrame::DrawFilledPolygon(QPainter& c, const double* x, const double* y, int n,
                                   const QColor& line, const QColor& fill, int lineStyle) {
    if (n > kMaxPolygonPoints || n < 2) return;
    std::vector<QPoint> p(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) PosToPixel(x[i], y[i], p[static_cast<size_t>(i)]);
    DrawFilledPolygon(c, p.data(), n, line, fill, lineStyle);
}

// ---------------------------------------------------------------- texts

void ChartFrame::DrawTextAt(QPainter& c, QPoint p, const QString& text, const QColor& color,
                            int hAlign, int vAlign, int rotation) {
    int flags = 0;
    flags |= hAlign == 1 ? Qt::AlignLeft : hAlign == 2 ? Qt::AlignRight : Qt::AlignHCenter;
    flags |= vAlign == 1 ? Qt::AlignBottom : vAlign == 2 ? Qt::AlignTop : Qt::AlignVCenter;
    const QRectF rect = c.boundingRect(QRectF(), flags, text);
    setPenColor(c, color);
    setNoBrush(c);
    c.translate(p);
    c.rotate(-rotation);
    c.drawText(rect, text, QTextOption());
    c.rotate(rotation);
    c.translate(-p);
}

void ChartFrame::DrawTextAt(QPainter& c, double x, double y, const QString& text,
                            const QColor& color, int hAlign, int vAlign, int rotation) {
    QPoint p;
    PosToPixel(x, y, p);
    DrawTextAt(c, p, text, color, hAlign, vAlign, rotation);
}

void ChartFrame::DrawOutlinedTextAt(QPainter& c, QPoint p, const QString& text,
                                    const QColor& color, const QColor& outline, int hAlign,
                                    int vAlign, int rotation) {
    for (const QPoint d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)}) {
        DrawTextAt(c, p + d, text, outline, hAlign, vAlign, rotation);
    }
    DrawTextAt(c, p, text, color, hAlign, vAlign, rotation);
}

void ChartFrame::DrawOutlinedTextAt(QPainter& c, double x, double y, const QString& text,
                                    const QColor& color, const QColor& outline, int hAlign,
                                    int vAlign, int rotation) {
    QPoint p;
    PosToPixel(x, y, p);
    DrawOutlinedTextAt(c, p, text, color, outline, hAlign, vAlign, rotation);
}

// ---------------------------------------------------------------- sky rings

void ChartFrame::DrawSkyRings(QPainter& c, QPoint center, const QColor& ringColor,
                              const QColor& textColor, const QColor& outlineColor, int diameter) {
    const int R = diameter / 2;
    setPenColor(c, ringColor);
    setNoBrush(c);
    for (int k = 0; k <= 5; k++) {
        const int r = R - (15 * k * R) / 90;
        QPen pen = c.pen();
        pen.setColor(ringColor);
        pen.setStyle(k == 0 ? Qt::SolidLine : Qt::DotLine);
        c.setPen(pen);
        c.drawEllipse(QRect(center.x() - r, center.y() - r, 2 * r, 2 * r));
        if (k > 0) {
            DrawOutlinedTextAt(c, QPoint(center.x(), center.y() - r), QString::number(15 * k),
                               textColor, outlineColor, 1, 0, 0);
        }
    }
    for (int az = 0; az < 360; az += 30) {
        setPen(c, textColor, Qt::DotLine);
        const double a = az * M_PI / 180.0;
        const double ex = center.x() + R * std::sin(a) + 0.5;
        const double ey = center.y() - R * std::cos(a) + 0.5;
        const QPoint end(truncToInt(ex), truncToInt(ey));
        c.drawLine(center, end);
        const QPoint label(truncToInt(end.x() + 3.0 * std::sin(a)),
                           truncToInt(end.y() - 3.0 * std::cos(a)));
        QString text = QString::number(az);
        if (az == 0) text = QStringLiteral("N");
        else if (az == 90) text = QStringLiteral("E");
        else if (az == 180) text = QStringLiteral("S");
        else if (az == 270) text = QStringLiteral("W");
        DrawOutlinedTextAt(c, label, text, textColor, outlineColor, 0, 1, -az);
    }
}

void ChartFrame::DrawSkyRings(QPainter& c, double x, double y, const QColor& ringColor,
                              const QColor& textColor, const QColor& outlineColor, double size) {
    QPoint p;
    PosToPixel(x, y, p);
    DrawSkyRings(c, p, ringColor, textColor, outlineColor, truncToInt(size / ScaleX));
}

void ChartFrame::RotateShape(const QPoint* local, int n, QPoint center, int rotation,
                             QPoint* out) const {
    const double a = rotation * M_PI / 180.0;
    const double ca = std::cos(a), sa = std::sin(a);
    for (int i = 0; i < n; i++) {
        const double u = local[i].x(), v = local[i].y();
        out[i] = QPoint(center.x() + static_cast<int>(std::floor(u * ca - v * sa + 0.5)),
                        center.y() - static_cast<int>(std::floor(v * ca + u * sa + 0.5)));
    }
}
