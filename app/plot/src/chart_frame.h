// ChartFrame: the drawing frame of one plot panel.
//
// A frame maps data coordinates (metres, seconds, degrees, counts) onto the
// pixels of a rectangular area of the plot image and draws what every plot
// shares: grid lines, tick labels, axis titles, the box, markers, clipped
// polylines, filled polygons, ellipses, aligned and rotated text, the range
// rings of the ground track and the elevation/azimuth rings of sky plots.
//
// The frame holds no painter: every drawing operation takes the QPainter of
// the current rendering. Most operations have a pixel form (QPoint) and a
// data form (data coordinates, converted with PosToPixel). Drawing operations
// change only the pen colour (and style where they have one) and the brush
// they state; pen width, caps and the font stay as the caller set them.
//
// Pixel axes: x grows to the right, y downwards; data y grows upwards.
// A renderer calls BeginRendering() once before it draws a new image, so that
// the marker memory (which drops a marker identical to the previous one)
// never spans two images.
#pragma once

#include <QColor>
#include <QPoint>
#include <QString>
#include <QVector>

#include <vector>

class QImage;
class QPaintDevice;
class QPainter;

class ChartFrame {
public:
    // Area: the whole device (its size read once, here).
    explicit ChartFrame(QPaintDevice* device);

    // Forgets the last marker: the first DrawMarker of a rendering always
    // draws, repeats within the rendering are still dropped.
    void BeginRendering();

    // The marker memory, for drawings replayed from a kept image: what it
    // was before the drawing is part of what the drawing depends on, what it
    // was after is set again when the image is laid over the plot.
    struct MarkMemory {
        bool has = false;
        QPoint pos;
        int style = 0, size = 0, rotation = 0;
        QColor color;
        bool operator==(const MarkMemory& o) const {
            return has == o.has && (!has || (pos == o.pos && style == o.style && size == o.size &&
                                             rotation == o.rotation && color == o.color));
        }
    };
    MarkMemory MarkState() const;
    void SetMarkState(const MarkMemory& m);
    // The first marker asked about while none was remembered: a drawing
    // started without the memory it would have had learns here whether its
    // first marker would have been left out (the memory equal to it). Kept
    // until cleared.
    mutable MarkMemory FirstMarkAsked;

    // Area and mapping.
    void SetSize(int width, int height);
    void SetArea(QPoint topLeft, QPoint bottomRight);
    void GetArea(QPoint& topLeft, QPoint& bottomRight) const;
    void SetCenter(double x, double y);
    void GetCenter(double& x, double& y) const;
    // x on pixel column Left + Width - 7, y at the centre.
    void SetRightEdge(double x, double y);
    void GetRightEdge(double& x, double& y) const;
    // Data units per pixel, each clamped to [2e-5, 1e7].
    void SetScale(double sx, double sy);
    void GetScale(double& sx, double& sy) const;
    // xl = {left, right}, yl = {bottom, top}; an empty or reversed range
    // leaves its axis unchanged.
    void SetLimits(const double* xl, const double* yl);
    void GetLimits(double* xl, double* yl) const;
    // Fixed tick steps; 0 or less selects the automatic step.
    void SetTickStep(double xt, double yt);
    void GetTickStep(double& xt, double& yt) const;

    // Nearest pixel of a data point (always written); true when the point
    // lies inside the area (0.1 pixel tolerance). Pixels are kept within
    // +-1e9 so that far points stay representable.
    bool PosToPixel(double x, double y, QPoint& p) const;
    void PixelToPos(QPoint p, double& x, double& y) const;

    // Outside code of a pixel: 1 left, 2 right, 4 above, 8 below; 0 inside.
    int ClipCode(QPoint p) const;
    // Moves the end p (outside code `code`) of the segment p-other onto the
    // area's border; false when the segment does not cross it there.
    bool ClipEnd(QPoint& p, int code, QPoint other) const;

    // Automatic steps: ticks at least 30 (numbers) or 60 (times) pixels apart.
    static double AutoTickStep(double scale);
    static double AutoTimeTickStep(double scale);

    // Axes: grid, tick labels, box and titles.
    void DrawAxes(QPainter& c, bool titles, bool tickLabels, bool box);
    void DrawGridLines(QPainter& c, double xt, double yt);
    void DrawTickLabels(QPainter& c, double xt, double yt);
    void DrawFrameBox(QPainter& c);
    void DrawAxisTitles(QPainter& c);
    // Polar grid about the data origin (ground track).
    void DrawRangeRings(QPainter& c, bool tickLabels);

    QString TickNumberText(double value, double step) const;
    // x value in seconds of GPS week TimeLabelWeek.
    QString TickTimeText(double t, double step) const;

    // Markers (styles: 0 filled circle, 1 circle, 2 square, 3 x-cross, 4 dash,
    // 5 plus, 10 arrow, 11/12 horizontal/vertical dimension bar, 13 north
    // arrow). The data form draws only inside the area.
    void DrawMarker(QPainter& c, QPoint p, int style, const QColor& color, int size, int rotation);
    void DrawMarker(QPainter& c, double x, double y, int style, const QColor& color, int size,
                    int rotation);
    void DrawOutlinedMarker(QPainter& c, QPoint p, int style, const QColor& color,
                            const QColor& outline, int size, int rotation);
    void DrawOutlinedMarker(QPainter& c, double x, double y, int style, const QColor& color,
                            const QColor& outline, int size, int rotation);
    void DrawMarkers(QPainter& c, const double* x, const double* y, const QVector<QColor>& colors,
                     int n, int style, int size, int rotation);

    // Line styles: 0 solid, 1 dotted, 2 dashed, 3 dash-dot, 4 dash-dot-dot.
    void DrawEllipse(QPainter& c, QPoint center, const QColor& color, int rx, int ry, int lineStyle);
    void DrawEllipse(QPainter& c, double x, double y, const QColor& color, double rx, double ry,
                     int lineStyle);
    void DrawPolyline(QPainter& c, const QPoint* points, int n, const QColor& color, int lineStyle);
    void DrawPolyline(QPainter& c, const double* x, const double* y, int n, const QColor& color,
                      int lineStyle);
    // n points of which the last repeats the first; at most 30000.
    void DrawFilledPolygon(QPainter& c, const QPoint* points, int n, const QColor& line,
                           const QColor& fill, int lineStyle);
    void DrawFilledPolygon(QPainter& c, const double* x, const double* y, int n,
                           const QColor& line, const QColor& fill, int lineStyle);

    // Alignment codes: hAlign 0 centre, 1 text right of p, 2 text left of p;
    // vAlign 0 centre, 1 text above p, 2 text below p. A positive rotation
    // (degrees) turns the text anticlockwise.
    void DrawTextAt(QPainter& c, QPoint p, const QString& text, const QColor& color, int hAlign,
                    int vAlign, int rotation);
    void DrawTextAt(QPainter& c, double x, double y, const QString& text, const QColor& color,
                    int hAlign, int vAlign, int rotation);
    void DrawOutlinedTextAt(QPainter& c, QPoint p, const QString& text, const QColor& color,
                            const QColor& outline, int hAlign, int vAlign, int rotation);
    void DrawOutlinedTextAt(QPainter& c, double x, double y, const QString& text,
                            const QColor& color, const QColor& outline, int hAlign, int vAlign,
                            int rotation);

    // Elevation rings every 15 degrees, azimuth spokes every 30 degrees.
    void DrawSkyRings(QPainter& c, QPoint center, const QColor& ringColor, const QColor& textColor,
                      const QColor& outlineColor, int diameter);
    void DrawSkyRings(QPainter& c, double x, double y, const QColor& ringColor,
                      const QColor& textColor, const QColor& outlineColor, double size);

    // Outline points given in local coordinates (x right, y up) turned by
    // `rotation` degrees (anticlockwise) about `center`.
    void RotateShape(const QPoint* local, int n, QPoint center, int rotation, QPoint* out) const;

    // Lines of the data form drawn for a view being dragged: opaque solid
    // thin lines within the area are set straight into the image, one pixel
    // per step along the longer axis, where the painter's rasteriser (the
    // full drawing) may put a step's pixel one over; lines crossing the
    // area's border go to the painter as ever.
    bool FastLines = false;

    // Fields (the plot window sets colours, label placement and the week).
    QPaintDevice* Device;
    int Left, Top;
    int Width, Height;
    double CenterX, CenterY;
    double ScaleX, ScaleY;
    double TickX, TickY;
    int ShowBox;
    int KeepSpan;
    int GridX, GridY;
    // Tick-label placement: 0 none, 1 outside, 2 inside, 3 rotated outside,
    // 4 rotated inside, 5 none (time steps), 6 time texts, 7 on the axes.
    int LabelPosX, LabelPosY;
    int TimeLabelWeek;
    QString FrameTitle, LabelX, LabelY;
    // [0] background, [1] grid, box and rings, [2] labels and titles.
    QColor Colors[3];

private:
    // The last marker of this rendering (has is false before the first).
    MarkMemory LastMark;
    // Whether a marker repeats the last one of this rendering; remembering
    // one makes it the last.
    bool IsLastMark(QPoint p, int style, const QColor& color, int size, int rotation) const;
    void RememberMark(QPoint p, int style, const QColor& color, int size, int rotation);
    // Consecutive pixels of a line (FastLines) set into the image under the
    // painter, moved by (dx, dy).
    void DrawFastLines(QPainter& c, QImage& image, int dx, int dy, const QPoint* points, size_t n,
                       const QColor& color);
    // The markers drawn of a DrawMarkers call (indices into colors, at
    // pixels) set straight into the painter's image, the footprint's pixels
    // row by row.
    void DrawFootprints(QPainter& c, QImage& image, const std::vector<QPoint>& footprint,
                        const std::vector<int>& drawn, const std::vector<QPoint>& pixels,
                        const QVector<QColor>& colors, int style, int size, int rotation);
};
