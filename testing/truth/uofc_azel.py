#!/usr/bin/env python3
"""
uofc_azel.py - azimuth and elevation of the GPS satellites seen from pillar N2
of the UofC data set, from the broadcast navigation text alone.

Plain Python 3 on the RINEX 2 and broadcast-orbit code of uofc_baseline.py
(GPS ICD-200 algorithm); no third-party packages, no code shared with the suite.

Model (the geometry the plot window's observation plots show):
  * receiver: N2 of the data set's README (51.079428117 N, -114.132818611 E,
    1116.585 m above the WGS 84 ellipsoid), to ECEF in closed form
  * satellite: broadcast Keplerian orbit of the healthy ephemeris whose time
    of ephemeris is nearest the epoch (within 2 h), evaluated at the epoch's own GPS time
    (the receiver time tag, no light-time iteration), earth-fixed frame of
    that instant
  * direction: unit vector receiver -> satellite, rotated into the local
    east/north/up frame of the geodetic latitude and longitude;
    azimuth = atan2(east, north) in [0, 360), elevation = asin(up)

Output: one line per epoch and satellite: "hh:mm:ss Gnn azimuth elevation"
(degrees, 4 decimals) for the epochs given on the command line (default:
the first, a middle and the last epoch of nw2_3240.07o).

Usage: uofc_azel.py [hh:mm:ss ...]
"""
import math
import os
import sys

# Time, broadcast-orbit and RINEX 2 navigation code of the baseline program
# beside this one (it shares nothing with the suite either).
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uofc_baseline import DATA, elev_azi, enu_matrix, gps_seconds, read_nav, sat_pos, select_eph  # noqa: E402

A = 6378137.0              # WGS 84 semi-major axis
F = 1.0 / 298.257223563    # WGS 84 flattening
E2 = F * (2.0 - F)

OBS = os.path.join(DATA, 'nw2_3240.07o')
NAV = os.path.join(DATA, 'nw2_3240.07n')
N2 = (51.079428117, -114.132818611, 1116.585)


def geodetic_to_ecef(lat_deg, lon_deg, h):
    lat, lon = math.radians(lat_deg), math.radians(lon_deg)
    n = A / math.sqrt(1.0 - E2 * math.sin(lat) ** 2)
    return ((n + h) * math.cos(lat) * math.cos(lon),
            (n + h) * math.cos(lat) * math.sin(lon),
            (n * (1.0 - E2) + h) * math.sin(lat))


def epochs(path):
    """(time text, GPS seconds, satellite ids) of every epoch line."""
    out = []
    with open(path) as f:
        lines = f.read().splitlines()
    i = 0
    while 'END OF HEADER' not in lines[i]:
        i += 1
    i += 1
    while i < len(lines):
        line = lines[i]
        count = int(line[29:32])
        sats = line[32:68]
        extra = (count - 1) // 12
        for k in range(extra):
            sats += lines[i + 1 + k][32:68]
        y, mo, d, h, mi = (int(line[k:k + 3]) for k in (0, 3, 6, 9, 12))
        s = float(line[15:26])
        ids = [sats[3 * k:3 * k + 3].replace(' ', '0') for k in range(count)]
        out.append(('%02d:%02d:%02d' % (h, mi, int(s)), gps_seconds(y, mo, d, h, mi, s), ids))
        i += 1 + extra + count * 2  # 7 types: two lines per satellite
    return out


def main():
    ephs = read_nav(NAV)
    eps = epochs(OBS)
    wanted = sys.argv[1:] or [eps[0][0], eps[len(eps) // 2][0], eps[-1][0]]
    rcv = geodetic_to_ecef(*N2)
    R = enu_matrix(N2[0], N2[1])
    for text, t, ids in eps:
        if text not in wanted:
            continue
        for sid in ids:
            prn = int(sid[1:])
            e = select_eph(ephs, prn, t)
            if e is None:
                continue
            el, az = elev_azi(rcv, sat_pos(e, t), R)
            print('%s G%02d %9.4f %8.4f' % (text, prn, math.degrees(az) % 360.0, math.degrees(el)))


if __name__ == '__main__':
    main()
