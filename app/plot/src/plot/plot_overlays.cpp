// Overlays read from files: map and sky images with their tag files (and the
// sky image resampled for the sky plot), shapefile layers, the elevation
// mask, GPX waypoints and station positions.
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "common/trace.h"
#include "dialogs/map_area_dialog.h"
#include "dialogs/pnt_dialog.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "plot/plot.h"

namespace {

// Reads the key lines of a tag file: comments ("%", "#") and empty lines
// are passed over; a line "key = value" gives take(key, value), both without
// surrounding blanks (further "=" parts are ignored). False when the file
// cannot be opened.
bool readTagFile(const QString& path, const std::function<void(const QString&, const QString&)>& take) {
    // Lines are handed over in file order and repeated keys are not filtered, so with callbacks
    // that simply assign, the last one wins.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line)) {
        // The comment marks count only in the first column. A line of blanks gets past this test
        // but has no "=", so the check on the number of parts drops it.
        if (line.isEmpty() || line.startsWith(QLatin1Char('%')) || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList parts = line.split(QLatin1Char('='));
        if (parts.size() < 2) continue;
        take(parts[0].trimmed(), parts[1].trimmed());
    }
    return true;
}

// Decimal number of a tag value; 0 when it is none (or not finite).
double tagNumber(const QString& value) {
    bool ok = false;
    const double x = value.toDouble(&ok);
    return ok && std::isfinite(x) ? x : 0.0;
}

// Whole decimal number of a tag value, or 0 when it is none: "2" gives 2, while "1.5" and an empty
// value give 0. Base 10 is fixed so that "010" reads as 10, not as octal.
int tagInteger(const QString& value) {
    bool ok = false;
    const int x = value.toInt(&ok, 10);
    return ok ? x : 0;
}

// The first bytes (at most max) of a text's UTF-8 form, cut between
// characters.
QByteArray utf8Prefix(const QString& text, int max) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= max) return bytes;
    // bytes[n] is the first byte to be dropped. While it is a continuation byte (binary 10xxxxxx),
    // the cut lies inside a character and moves back. For "é", the bytes C3 A9, and max 1, the
    // byte at 1 is A9, so n falls to 0 and the result is empty.
    int n = max;
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) n--;
    return bytes.left(n);
}

}  // namespace

// ---------------------------------------------------------------- map image

void Plot::ReadMapData(const QString& file) {
    // The image is loaded into a local first, so a file that cannot be read leaves the present map
    // in place. The tag file is read before the dialog, the plot and the origin are refreshed,
    // because they come after the new scale and position are set.
    trace_log(3, "ReadMapData\n");
    ShowMessage(tr("reading map image... %1").arg(file));
    QImage image;
    if (!image.load(file)) {
        ShowMessage(tr("map file read error: %1").arg(file));
        ShowLegend({});
        return;
    }
    MapImage = image;
    MapImageFile = file;
    MapSize[0] = image.width();
    MapSize[1] = image.height();
    ReadMapTag(file);
    BtnShowImg->setChecked(true);
    MapAreaDlg->SyncFromPlot();
    UpdatePlot();
    UpdateOrigin();
    UpdateEnable();
    ShowMessage(QString());
}

void Plot::ReadMapTag(const QString& file) {
    trace_log(3, "ReadMapTag\n");
    const QString path = file + QStringLiteral(".tag");
    // The values are collected in locals, so a key missing from a tag file that opens gives scale
    // 1 or position 0, not the previous map's value. If the file does not open, the members stay
    // untouched.
    double scaleX = 1.0, scaleY = 1.0, lat = 0.0, lon = 0.0;
    int scaleEq = 0;
    const bool read = readTagFile(path, [&](const QString& key, const QString& value) {
        if (key == QLatin1String("scalex")) scaleX = tagNumber(value);
        else if (key == QLatin1String("scaley")) scaleY = tagNumber(value);
        else if (key == QLatin1String("scaleeq")) scaleEq = tagInteger(value);
        else if (key == QLatin1String("lat")) lat = tagNumber(value);
        else if (key == QLatin1String("lon")) lon = tagNumber(value);
    });
    if (!read) return;
    MapScaleX = scaleX;
    MapScaleY = scaleY;
    MapScaleEq = scaleEq;
    MapLat = lat;
    MapLon = lon;
}

// ---------------------------------------------------------------- sky image

void Plot::ReadSkyData(const QString& file) {
    trace_log(3, "ReadSkyData\n");
    ShowMessage(tr("reading sky data... %1").arg(file));
    QImage image;
    if (!image.load(file)) {
        ShowMessage(tr("sky image file read error: %1").arg(file));
        ShowLegend({});
        return;
    }
    // Sets defaults that fit the whole image, then lets the tag file override them, then
    // resamples. For a 4000 x 3000 image, n is 2048, SkyCent is (2000, 1500), SkyScale is 1500
    // source pixels from zenith to horizon, and SkyScaleR is 2048 * 1500 / 4000 = 768 pixels in
    // the resampled image.
    const int w = image.width(), h = image.height();
    const int large = std::max(w, h), small = std::min(w, h);
    const int n = std::min(large, 2048);
    SkyImageI = image;
    SkyImageR = QImage(n, n, QImage::Format_RGB32);
    SkyImageFile = file;
    SkySize[0] = w;
    SkySize[1] = h;
    SkyCent[0] = w * 0.5;
    SkyCent[1] = h * 0.5;
    SkyAtt[0] = SkyAtt[1] = SkyAtt[2] = 0.0;
    SkyScale = small * 0.5;
    // Computed from the image size before the tag file is read. A "scale" tag therefore changes
    // where source pixels are taken from, not the size of the sky circle in SkyImageR.
    SkyScaleR = n * (small * 0.5) / large;
    SkyRes = SkyFlip = SkyDestCorr = 0;
    SkyElMask = 1;
    std::fill(SkyDest, SkyDest + 10, 0.0);
    // Has to come after the defaults, since it sets only the members whose keys occur in the file.
    ReadSkyTag(file + QStringLiteral(".tag"));
    ShowMessage(QString());
    BtnShowImg->setChecked(true);
    // Comes last because it uses all the values set above; it also asks for the redraw.
    ResampleSkyImage();
}

void Plot::ReadSkyTag(const QString& file) {
    trace_log(3, "ReadSkyTag\n");
    // The result is ignored on purpose: without a tag file the defaults from ReadSkyData stand.
    readTagFile(file, [this](const QString& key, const QString& value) {
        if (key == QLatin1String("centx")) SkyCent[0] = tagNumber(value);
        else if (key == QLatin1String("centy")) SkyCent[1] = tagNumber(value);
        else if (key == QLatin1String("scale")) SkyScale = tagNumber(value);
        else if (key == QLatin1String("roll")) SkyAtt[0] = tagNumber(value);
        else if (key == QLatin1String("pitch")) SkyAtt[1] = tagNumber(value);
        else if (key == QLatin1String("yaw")) SkyAtt[2] = tagNumber(value);
        else if (key == QLatin1String("destcorr")) SkyDestCorr = tagInteger(value);
        else if (key == QLatin1String("elmask")) SkyElMask = tagInteger(value);
        else if (key == QLatin1String("resample")) SkyRes = tagInteger(value);
        else if (key == QLatin1String("flip")) SkyFlip = tagInteger(value);
        else if (key == QLatin1String("binarize")) SkyBinarize = tagInteger(value);
        else if (key == QLatin1String("binthr1")) SkyBinThres1 = tagNumber(value);
        else if (key == QLatin1String("binthr2")) SkyBinThres2 = tagNumber(value);
        else if (key == QLatin1String("dest")) {
            // Radii at zenith angles 10..90 degrees: exactly nine numbers.
            const QStringList radii = value.split(QRegularExpression(QStringLiteral(" +")), Qt::SkipEmptyParts);
            // Parsed into a local and copied only when all nine numbers are good, so a bad line
            // leaves SkyDest as it was. The copy starts at element 1; element 0 is the zenith and
            // stays 0. The return leaves only the callback, and reading goes on with the next
            // line.
            double dest[9];
            bool ok = radii.size() == 9;
            for (int i = 0; ok && i < 9; i++) dest[i] = radii[i].toDouble(&ok);
            if (!ok) return;
            std::copy(dest, dest + 9, SkyDest + 1);
        }
    });
}

// Fills SkyImageR by working backwards: for each output pixel it finds the sky direction, turns it
// by the camera attitude, applies the scale or distortion table and picks the colour at that place
// of SkyImageI. Pixels with no source keep the silver fill.
void Plot::ResampleSkyImage() {
    trace_log(3, "ResampleSkyImage\n");
    if (SkyImageI.width() <= 0 || SkyImageI.height() <= 0 || SkyImageR.width() <= 0 || SkyImageR.height() <= 0) {
        return;
    }
    // The rows are written through QRgb pointers below, which needs a format of 32 bits per pixel.
    if (SkyImageR.format() != QImage::Format_RGB32) SkyImageR = SkyImageR.convertToFormat(QImage::Format_RGB32);
    SkyImageR.fill(QColor(QStringLiteral("silver")));
    // Written as a negation so that NaN is caught as well; the scale is a divisor below.
    if (!(SkyScaleR > 0.0)) {
        UpdatePlot();
        return;
    }
    const QImage source = SkyImageI.convertToFormat(QImage::Format_RGB32);
    const int w = source.width(), h = source.height();
    const auto sourceAt = [&source](int x, int y) {
        return reinterpret_cast<const QRgb*>(source.constScanLine(y))[x];
    };
    // Colour without brightness, as Cr and Cb. The factors of each sum to 0, so any grey gives
    // about (0, 0), while pure red gives (0.5, -0.169).
    const auto chroma = [](QRgb c, double& cr, double& cb) {
        cr = (0.5 * qRed(c) - 0.419 * qGreen(c) - 0.081 * qBlue(c)) / 255.0;
        cb = (-0.169 * qRed(c) - 0.331 * qGreen(c) + 0.5 * qBlue(c)) / 255.0;
    };

    double R[9] = {};
    // With all three angles at zero the rotation is skipped, which also saves the trigonometry for
    // each pixel.
    const bool attitude = std::sqrt(SkyAtt[0] * SkyAtt[0] + SkyAtt[1] * SkyAtt[1] + SkyAtt[2] * SkyAtt[2]) > 1e-12;
    if (attitude) {
        // The angles are negated because the loop goes from the plot back to the camera image.
        const double a = -SkyAtt[0] * D2R, b = -SkyAtt[1] * D2R, c = -SkyAtt[2] * D2R;
        const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
        const double sc = std::sin(c), cc = std::cos(c);
        const double m[9] = {cc * ca - sc * sb * sa, -sc * cb, sc * sb * ca + cc * sa,
                             cc * sb * sa + sc * ca, cc * cb,  sc * sa - cc * sb * ca,
                             -cb * sa,               sb,       cb * ca};
        std::copy(m, m + 9, R);
    }

    // Reference chroma of the sky: the mean of a box about the image centre.
    double refCr = 0.0, refCb = 0.0;
    if (SkyBinarize) {
        // The box reaches d pixels from the centre each way, taken from the height on both axes
        // and clipped to the image. With h = 1600, d is 100 and a wide enough image gives 201 x
        // 201 samples.
        const int d = h / 16;
        int count = 0;
        for (int y = std::max(0, h / 2 - d); y <= std::min(h - 1, h / 2 + d); y++) {
            for (int x = std::max(0, w / 2 - d); x <= std::min(w - 1, w / 2 + d); x++) {
                double cr, cb;
                chroma(sourceAt(x, y), cr, cb);
                refCr += cr;
                refCb += cb;
                count++;
            }
        }
        if (count > 0) {
            refCr /= count;
            refCb /= count;
        }
    }

    const int wr = SkyImageR.width(), hr = SkyImageR.height();
    for (int i = 0; i < hr; i++) {
        QRgb* out = reinterpret_cast<QRgb*>(SkyImageR.scanLine(i));
        for (int j = 0; j < wr; j++) {
            // Position relative to the centre in units of the horizon radius: r is 0 at the zenith
            // and 1 at the horizon. u grows to the left and v downwards. With wr = 2048 and
            // SkyScaleR = 768, column 256 gives u = (1024 - 256) / 768 = 1.
            double u = (wr * 0.5 - j) / SkyScaleR, v = (i - hr * 0.5) / SkyScaleR;
            double r = std::sqrt(u * u + v * v);
            if (SkyElMask && r > 1.0) continue;
            if (attitude) {
                double x = 0.0, y = 0.0, z = 1.0;
                // r is proportional to the zenith angle, so r = 0.5 is 45 degrees. Near the centre
                // the division by r has no meaning, and the direction stays the zenith vector set
                // above.
                if (r >= 1e-12) {
                    const double s = std::sin(r * PI / 2.0);
                    x = s * u / r;
                    y = s * v / r;
                    z = std::cos(r * PI / 2.0);
                }
                // R is read by columns: elements 0, 3 and 6 make xp. With a roll of 90 degrees,
                // the centre direction (0, 0, 1) becomes (1, 0, 0), so r is 1 and the centre pixel
                // looks at the horizon, u = 1.
                const double xp = x * R[0] + y * R[3] + z * R[6];
                const double yp = x * R[1] + y * R[4] + z * R[7];
                const double zp = x * R[2] + y * R[5] + z * R[8];
                // Rounding can lift zp to 1 or slightly above, where acos() fails or q is 0. Such
                // a direction is the zenith and is set to the centre directly.
                if (zp < 1.0) {
                    r = std::acos(zp) / (PI / 2.0);
                    const double q = std::sqrt(xp * xp + yp * yp);
                    u = xp * r / q;
                    v = yp * r / q;
                } else {
                    r = u = v = 0.0;
                }
            }
            double k = SkyScale;
            if (SkyDestCorr) {
                // r is a divisor below, and r < 1 keeps n within 0..8, so that n + 1 is at most
                // the last table element, 9.
                if (r <= 0.0 || r >= 1.0) continue;
                const int n = static_cast<int>(std::floor(9.0 * r));
                const double f = 9.0 * r - n;
                // Interpolates the radius between the table's 10 degree steps and divides by r,
                // because u and v already contain r. For r = 0.5, n is 4 and f is 0.5; with radii
                // 400 and 500 the radius is 450, so k = 900 and k * r gives 450 again. SkyScale is
                // not used in this case.
                k = ((1.0 - f) * SkyDest[n] + f * SkyDest[n + 1]) / r;
            }
            // As u grows to the left, the unflipped image is taken mirrored. With u = 1, scale
            // 1500 and centre 2000, X is 3500, or 500 with SkyFlip set.
            const double X = k * (SkyFlip ? -u : u) + SkyCent[0];
            const double Y = k * v + SkyCent[1];
            // The upper limits leave room for the right and lower neighbours used in the
            // interpolation and for rounding up in the nearest-pixel case. The negated test also
            // drops NaN coordinates.
            if (!(X >= 0.0 && X < w - 1 && Y >= 0.0 && Y < h - 1)) continue;
            QRgb color;
            if (SkyRes == 0) {
                color = sourceAt(static_cast<int>(std::floor(X + 0.5)), static_cast<int>(std::floor(Y + 0.5)));
            } else {
                // Bilinear mix of the four surrounding pixels. For fx = 0.25 and fy = 0.5 the
                // weights are 0.375 for c00 and c01 and 0.125 for c10 and c11; they sum to 1. The
                // result is cut to a whole number, not rounded.
                const int x0 = static_cast<int>(std::floor(X)), y0 = static_cast<int>(std::floor(Y));
                const double fx = X - x0, fy = Y - y0;
                const QRgb c00 = sourceAt(x0, y0), c10 = sourceAt(x0 + 1, y0);
                const QRgb c01 = sourceAt(x0, y0 + 1), c11 = sourceAt(x0 + 1, y0 + 1);
                const auto mix = [&](int (*channel)(QRgb)) {
                    const double value = (1.0 - fx) * (1.0 - fy) * channel(c00) + fx * (1.0 - fy) * channel(c10) +
                                         (1.0 - fx) * fy * channel(c01) + fx * fy * channel(c11);
                    return static_cast<int>(value) & 0xFF;
                };
                color = qRgba(mix(qRed), mix(qGreen), mix(qBlue), 255);
            }
            if (SkyBinarize) {
                // Sky must be brighter than the first threshold and closer in colour to the
                // reference than the second. It turns white and the rest dark grey. The test works
                // on the colour after interpolation.
                const double luma = (0.299 * qRed(color) + 0.587 * qGreen(color) + 0.114 * qBlue(color)) / 255.0;
                double cr, cb;
                chroma(color, cr, cb);
                const bool sky = luma > SkyBinThres1 && std::sqrt((cr - refCr) * (cr - refCr) + (cb - refCb) * (cb - refCb)) <
                                                            SkyBinThres2;
                color = sky ? qRgb(255, 255, 255) : qRgb(96, 96, 96);
            }
            out[j] = color;
        }
    }
    UpdatePlot();
}

// ---------------------------------------------------------------- shapefile layers

void Plot::ReadShapeLayers(const QStringList& files) {
    // Replaces all layers: the old ones are cleared first, and the position in files becomes the
    // layer number. Names after the twelfth are ignored.
    trace_log(3, "ReadShapeLayers\n");
    BeginLoading();
    gis_clear_layers(&Gis);
    for (int i = 0; i < files.size() && i < 12; i++) {
        const QByteArray name = files[i].toUtf8();
        ShowMessage(tr("reading shapefile... %1").arg(files[i]));
        gis_read(name.constData(), &Gis, i);
        // One byte is kept back for the terminating zero, which memcpy does not add. baseName()
        // ends at the first dot, so "coast.v2.shp" gives "coast".
        const QByteArray layer = utf8Prefix(QFileInfo(files[i]).baseName(), GIS_LAYER_NAME - 1);
        std::memcpy(Gis.name[i], layer.constData(), static_cast<size_t>(layer.size()));
        Gis.name[i][layer.size()] = '\0';
    }
    EndLoading();
    ShowMessage(QString());
    BtnShowMap->setChecked(true);
    UpdateOrigin();
    UpdatePlot();
    UpdateEnable();
}

// ---------------------------------------------------------------- elevation mask

// Lines "azimuth elevation" (degrees), azimuth rising; "%" lines are
// comments. Every azimuth from one line up to the next takes the first
// line's elevation.
void Plot::ReadElMaskData(const QString& file) {
    trace_log(3, "ReadElMaskData\n");
    // Cleared before the file is opened, so a file that cannot be read leaves a mask of zeros.
    // There is one entry per whole degree, 0 to 360, in radians.
    std::fill(ElMaskData, ElMaskData + 361, 0.0);
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ShowMessage(tr("no el mask data: %1...").arg(file));
        ShowLegend({});
        return;
    }
    QTextStream text(&in);
    QString line;
    double a0 = 0.0, e0 = 0.0;
    while (text.readLineInto(&line)) {
        if (line.startsWith(QLatin1Char('%'))) continue;
        const QStringList parts = line.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (parts.size() != 2) continue;
        bool okA = false, okE = false;
        const double a = parts[0].toDouble(&okA), e = parts[1].toDouble(&okE);
        if (!okA || !okE) continue;
        // A line closes the span begun by the line before it. After "0 10" and "90 20", entries 0
        // to 89 hold 10 degrees and entry 90 holds 20. The last line sets just its own entry, so a
        // mask for the full circle needs a line at 360.
        if (a0 < a && a <= 360.0 && e >= 0.0 && e <= 90.0) {
            for (int k = static_cast<int>(std::floor(a0)); k < static_cast<int>(std::floor(a)); k++) {
                ElMaskData[k] = e0 * D2R;
            }
            ElMaskData[static_cast<int>(std::floor(a))] = e * D2R;
        }
        a0 = a;
        e0 = e;
    }
    UpdatePlot();
    UpdateEnable();
}

// ---------------------------------------------------------------- waypoints

// GPX 1.1 waypoints ("wpt" with "ele" and "name"); routes and tracks are
// passed over. At most 99.
void Plot::ReadGpxWaypoints(const QString& file) {
    trace_log(3, "ReadGpxWaypoints\n");
    QFile in(file);
    // Returns before BeginLoading() and before the list is reset, so a file that does not open
    // leaves the present waypoints alone.
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    BeginLoading();
    ShowMessage(tr("reading waypoint... %1").arg(file));
    NWayPnt = 0;
    double pos[3] = {0.0, 0.0, 0.0};
    QString name;
    const auto number = [](const QStringRef& text) {
        bool ok = false;
        const double x = text.toDouble(&ok);
        return ok && std::isfinite(x) ? x : 0.0;
    };
    QXmlStreamReader xml(&in);
    // On malformed XML the loop ends and the waypoints completed so far are kept.
    while (!xml.atEnd() && !xml.hasError() && NWayPnt < 99) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // name() is the local name without a namespace prefix, so a prefixed "wpt" is found
            // too.
            const QString element = xml.name().toString().toLower();
            if (element == QLatin1String("wpt")) {
                pos[0] = number(xml.attributes().value(QLatin1String("lat")));
                pos[1] = number(xml.attributes().value(QLatin1String("lon")));
            } else if (element == QLatin1String("ele") && (pos[0] != 0.0 || pos[1] != 0.0)) {
                bool ok = false;
                // Reads on through the closing tag, so the end of "ele" does not come up as a
                // token of its own in this loop.
                const double h = xml.readElementText(QXmlStreamReader::SkipChildElements).toDouble(&ok);
                pos[2] = ok && std::isfinite(h) ? h : 0.0;
            } else if (element == QLatin1String("name") && (pos[0] != 0.0 || pos[1] != 0.0 || pos[2] != 0.0)) {
                name = xml.readElementText(QXmlStreamReader::SkipChildElements);
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name().compare(QLatin1String("wpt"), Qt::CaseInsensitive) == 0) {
            for (int k = 0; k < 3; k++) PntPos[NWayPnt][k] = pos[k];
            PntName[NWayPnt] = name;
            NWayPnt++;
            // Zeros mark that no waypoint is open. The tests above then pass over "ele" and "name"
            // elements outside a "wpt", such as those of track points.
            pos[0] = pos[1] = pos[2] = 0.0;
            name.clear();
        }
    }
    EndLoading();
    ShowMessage(QString());
    BtnShowMap->setChecked(true);
    UpdatePlot();
    UpdateEnable();
    PntDlg->ShowWaypoints();
}

// ---------------------------------------------------------------- station positions

// SINEX (after a line beginning "%=SNX"): estimate lines with the station
// code in columns 15-18, the parameter (STAX, STAY, STAZ) in columns 8-11 and
// the value in columns 48-68. Plain lists: latitude and longitude (deg) and
// height (m), further words, the station name last, separated by blanks.
void Plot::ReadStationPosition(const QString& file, const QString& station, double* rr) {
    // rr is written only when the station is found, so the caller has to give it a meaningful
    // value beforehand.
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return;
    bool sinex = false;
    double xyz[3] = {0.0, 0.0, 0.0};
    bool found[3] = {false, false, false};
    while (!in.atEnd()) {
        QByteArray line = in.readLine();
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        if (line.startsWith("%=SNX")) {
            sinex = true;
            continue;
        }
        if (line.startsWith('%') || (line.size() > 1 && line.at(1) == '#')) continue;
        if (sinex) {
            // The offsets count from 0: the code starts at 14, the parameter at 7 and the value at
            // 47. The value field ends at 47 + 21 = 68, hence the minimum length.
            if (line.size() < 68 || QString::fromLatin1(line.mid(14, 4)) != station) continue;
            const QByteArray parameter = line.mid(7, 4);
            const double value = line.mid(47, 21).trimmed().toDouble();
            if (parameter == "STAX") {
                xyz[0] = value;
                found[0] = true;
            } else if (parameter == "STAY") {
                xyz[1] = value;
                found[1] = true;
            } else if (parameter == "STAZ") {
                // This line ends the search, so STAX and STAY have to come before STAZ in the
                // file.
                xyz[2] = value;
                found[2] = true;
                // A site is used only when all three coordinates were read.
                if (found[0] && found[1]) {
                    for (int i = 0; i < 3; i++) rr[i] = xyz[i];
                }
                return;
            }
        } else {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() < 4) continue;
            if (QString::fromUtf8(parts.last().trimmed()) != station) continue;
            const double pos[3] = {parts[0].toDouble() * D2R, parts[1].toDouble() * D2R, parts[2].toDouble()};
            // Takes latitude and longitude in radians and the height in metres, and puts the
            // earth-fixed coordinates in rr. The first line with the station's name is used.
            geodetic_to_ecef(pos, rr);
            return;
        }
    }
}
