#!/usr/bin/env python3
"""Independent recomputation of a stop-and-go job's results.

Reads an LLH solution file (as the engine writes it) and a points table, and
prints for each point the values the corrected table should hold:

    row|latitude|longitude|height|status|easting_rms|northing_rms|elevation_rms|lateral_rms

Empty fields stand for empty cells. Positions are plain means of the epochs
inside the point's window (bounds included) whose quality passes the filter
(a set bit excludes: 1 single/other, 2 float, 4 fix); the antenna height is
subtracted (feet when the units read "ft"). RMS figures follow the usual
stop-and-go definition: the population spread of latitude, longitude and
height about their means, taken into east/north/up metres at the mean
position, combined with the root of the mean east/north/up variances.

Usage: averages_reference.py SOLUTION POINTS FILTER
"""

import csv
import datetime as dt
import math
import re
import sys

# GPS - UTC in seconds from the given UTC date on (IERS bulletin C).
GPS_MINUS_UTC = [
    (dt.datetime(1999, 1, 1), 13),
    (dt.datetime(2006, 1, 1), 14),
    (dt.datetime(2009, 1, 1), 15),
    (dt.datetime(2012, 7, 1), 16),
    (dt.datetime(2015, 7, 1), 17),
    (dt.datetime(2017, 1, 1), 18),
]

WGS84_A = 6378137.0
WGS84_F = 1.0 / 298.257223563
WGS84_E2 = WGS84_F * (2.0 - WGS84_F)

WINDOW = re.compile(
    r"^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})(?:\.(\d+))? UTC([+-])(\d{1,2})(?::?(\d{2}))?")


def window_to_gpst(text):
    m = WINDOW.match(text)
    if not m:
        raise ValueError("bad window text %r" % text)
    y, mo, d, h, mi, s = (int(m.group(i)) for i in range(1, 7))
    frac = m.group(7) or "0"
    micro = int((frac + "000000")[:6])
    local = dt.datetime(y, mo, d, h, mi, s, micro)
    sign = 1 if m.group(8) == "+" else -1
    offset = dt.timedelta(hours=int(m.group(9)), minutes=int(m.group(10) or 0))
    utc = local - sign * offset
    leap = [s for since, s in GPS_MINUS_UTC if utc >= since][-1]
    return utc + dt.timedelta(seconds=leap)


def ecef(lat, lon, h):
    la, lo = math.radians(lat), math.radians(lon)
    n = WGS84_A / math.sqrt(1.0 - WGS84_E2 * math.sin(la) ** 2)
    return ((n + h) * math.cos(la) * math.cos(lo),
            (n + h) * math.cos(la) * math.sin(lo),
            (n * (1.0 - WGS84_E2) + h) * math.sin(la))


def enu(point, ref):
    p, r = ecef(*point), ecef(*ref)
    dx, dy, dz = (p[i] - r[i] for i in range(3))
    la, lo = math.radians(ref[0]), math.radians(ref[1])
    e = -math.sin(lo) * dx + math.cos(lo) * dy
    n = -math.sin(la) * math.cos(lo) * dx - math.sin(la) * math.sin(lo) * dy + math.cos(la) * dz
    u = math.cos(la) * math.cos(lo) * dx + math.cos(la) * math.sin(lo) * dy + math.sin(la) * dz
    return e, n, u


def quality_flag(q):
    return {1: 4, 2: 2, 5: 1}.get(q, 0)


def filter_bit(flag):
    return 0 if flag <= 1 else int(math.log2(flag))


def read_solution(path):
    epochs = []
    with open(path) as f:
        for line in f:
            if line.startswith("%") or not line.strip():
                continue
            v = line.split()
            t = dt.datetime.strptime(v[0] + " " + v[1], "%Y/%m/%d %H:%M:%S.%f")
            epochs.append({
                "t": t, "lat": float(v[2]), "lon": float(v[3]), "h": float(v[4]),
                "flag": quality_flag(int(v[5])),
                "vn": float(v[7]) ** 2, "ve": float(v[8]) ** 2, "vu": float(v[9]) ** 2,
            })
    return epochs


def main():
    solution, points, excluded = sys.argv[1], sys.argv[2], int(sys.argv[3])
    epochs = read_solution(solution)
    with open(points, newline="") as f:
        rows = list(csv.DictReader(f))
    names = {0: "NONE", 1: "SINGLE", 2: "FLOAT", 4: "FIX"}
    for i, row in enumerate(rows):
        start = window_to_gpst(row["Averaging start"])
        end = window_to_gpst(row["Averaging end"])
        used = [e for e in epochs
                if start <= e["t"] <= end and not (excluded >> filter_bit(e["flag"])) & 1]
        if not used:
            print("%d||||NONE||||" % i)
            continue
        k = len(used)
        lat = sum(e["lat"] for e in used) / k
        lon = sum(e["lon"] for e in used) / k
        h = sum(e["h"] for e in used) / k
        antenna = float(row["Antenna height"])
        if row.get("Antenna height units", "") == "ft":
            antenna *= 0.3048
        status = names[min(e["flag"] for e in used)]
        fields = [str(i), "%.12f" % lat, "%.12f" % lon, "%.6f" % (h - antenna), status]
        if k >= 2:
            sd = [math.sqrt(sum((e[c] - m) ** 2 for e in used) / k)
                  for c, m in (("lat", lat), ("lon", lon), ("h", h))]
            de, dn, du = enu((lat + sd[0], lon + sd[1], h + sd[2]), (lat, lon, h))
            ge = math.sqrt(sum(e["ve"] for e in used) / k)
            gn = math.sqrt(sum(e["vn"] for e in used) / k)
            gu = math.sqrt(sum(e["vu"] for e in used) / k)
            er, nr, ur = math.hypot(de, ge), math.hypot(dn, gn), math.hypot(du, gu)
            fields += ["%.6f" % er, "%.6f" % nr, "%.6f" % ur, "%.6f" % math.hypot(er, nr)]
        else:
            fields += ["", "", "", ""]
        print("|".join(fields))


if __name__ == "__main__":
    main()
