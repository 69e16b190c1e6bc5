// Overlays read from files: map and sky images with their tag files,
// shapefile layers, the elevation mask, GPX waypoints and station positions.
// The image, shapefile, mask and waypoint readers only trace until they are
// built.
#include <QFile>

#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "plot/plot.h"

void Plot::ReadMapData(const QString& file) {
    (void)file;
    trace_log(3, "ReadMapData\n");
}

void Plot::ReadMapTag(const QString& file) {
    (void)file;
    trace_log(3, "ReadMapTag\n");
}

void Plot::ReadSkyData(const QString& file) {
    (void)file;
    trace_log(3, "ReadSkyData\n");
}

void Plot::ReadSkyTag(const QString& file) {
    (void)file;
    trace_log(3, "ReadSkyTag\n");
}

void Plot::ResampleSkyImage() { trace_log(3, "ResampleSkyImage\n"); }

void Plot::ReadShapeLayers(const QStringList& files) {
    (void)files;
    trace_log(3, "ReadShapeLayers\n");
}

void Plot::ReadElMaskData(const QString& file) {
    (void)file;
    trace_log(3, "ReadElMaskData\n");
}

void Plot::ReadGpxWaypoints(const QString& file) {
    (void)file;
    trace_log(3, "ReadGpxWaypoints\n");
}

// SINEX (after a line beginning "%=SNX"): estimate lines with the station
// code in columns 15-18, the parameter (STAX, STAY, STAZ) in columns 8-11 and
// the value in columns 48-68. Plain lists: latitude and longitude (deg) and
// height (m), further words, the station name last, separated by blanks.
void Plot::ReadStationPosition(const QString& file, const QString& station, double* rr) {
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
            geodetic_to_ecef(pos, rr);
            return;
        }
    }
}
