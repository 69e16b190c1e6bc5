#!/usr/bin/env python3
"""
tle_visibility.py - GPS satellites above the horizon of a fixed place at one
instant, from the two-line elements of tle/gps-ops_2014-10-29.txt, with the
SGP4 of python3-sgp4 (Debian package), no code shared with the suite.

Model:
  * satellite: SGP4 (WGS 72 constants, python3-sgp4's Satrec) at the instant,
    TEME position turned into the earth-fixed frame by the Greenwich mean
    sidereal angle of python3-sgp4 (no polar motion, UT1 = UTC)
  * instant: GPS time given on the command line (default 2014/10/29
    12:00:00), UTC = GPST - 16 s (leap seconds of 2014)
  * receiver: pillar N2 of the UofC data set (51.079428117 N,
    -114.132818611 E, 1116.585 m above the WGS 84 ellipsoid)
  * direction: unit vector receiver -> satellite in local east/north/up

Output: "Gnn elevation azimuth" (degrees, 3 decimals) for every element set
(PRN from the set's name "(PRN nn)"), sorted by PRN, marked "up" when the
elevation is positive. Sets whose PRN appears twice are reported both.

Usage: tle_visibility.py [yyyy mm dd hh mm ss]
"""
import math
import os
import re
import sys

from sgp4.api import WGS72, Satrec, jday
from sgp4.propagation import gstime

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.environ.get('VEXAL_TEST_DATA', os.path.join(HERE, '..', '..', '..', 'shared', 'data'))
TLE = os.path.join(DATA, 'tle', 'gps-ops_2014-10-29.txt')
N2 = (51.079428117, -114.132818611, 1116.585)
LEAP = 16.0

A = 6378137.0
F = 1.0 / 298.257223563
E2 = F * (2.0 - F)


def geodetic_to_ecef(lat_deg, lon_deg, h):
    lat, lon = math.radians(lat_deg), math.radians(lon_deg)
    n = A / math.sqrt(1.0 - E2 * math.sin(lat) ** 2)
    return ((n + h) * math.cos(lat) * math.cos(lon),
            (n + h) * math.cos(lat) * math.sin(lon),
            (n * (1.0 - E2) + h) * math.sin(lat))


def read_sets(path):
    lines = [l.rstrip() for l in open(path) if l.strip()]
    sets = []
    for i in range(0, len(lines) - 2, 3):
        name, l1, l2 = lines[i], lines[i + 1], lines[i + 2]
        m = re.search(r'PRN (\d+)', name)
        sets.append((int(m.group(1)), l1, l2))
    return sets


def main():
    t = [int(x) for x in sys.argv[1:7]] or [2014, 10, 29, 12, 0, 0]
    jd, fr = jday(t[0], t[1], t[2], t[3], t[4], t[5] - LEAP)
    theta = gstime(jd + fr)
    rcv = geodetic_to_ecef(*N2)
    lat, lon = math.radians(N2[0]), math.radians(N2[1])
    for prn, l1, l2 in sorted(read_sets(TLE)):
        sat = Satrec.twoline2rv(l1, l2, WGS72)
        err, r, _ = sat.sgp4(jd, fr)
        if err:
            print('G%02d error %d' % (prn, err))
            continue
        c, s = math.cos(theta), math.sin(theta)
        x = (c * r[0] + s * r[1]) * 1000.0
        y = (-s * r[0] + c * r[1]) * 1000.0
        z = r[2] * 1000.0
        d = (x - rcv[0], y - rcv[1], z - rcv[2])
        n = math.sqrt(sum(v * v for v in d))
        d = [v / n for v in d]
        e = -math.sin(lon) * d[0] + math.cos(lon) * d[1]
        nn = (-math.sin(lat) * math.cos(lon) * d[0] - math.sin(lat) * math.sin(lon) * d[1]
              + math.cos(lat) * d[2])
        u = (math.cos(lat) * math.cos(lon) * d[0] + math.cos(lat) * math.sin(lon) * d[1]
             + math.sin(lat) * d[2])
        el = math.degrees(math.asin(u))
        az = math.degrees(math.atan2(e, nn)) % 360.0
        print('G%02d %8.3f %8.3f%s' % (prn, el, az, ' up' if el > 0 else ''))


if __name__ == '__main__':
    main()
