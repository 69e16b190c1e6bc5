#!/usr/bin/env python3
"""
uofc_azel.py - azimuth and elevation of the GPS satellites seen from pillar N2
of the UofC data set, from the broadcast navigation text alone.

Written from scratch (GPS ICD-200 broadcast-ephemeris algorithm, RINEX 2 format),
plain Python 3, no third-party packages, no code shared with the suite.

Model (the geometry the plot window's observation plots show):
  * receiver: N2 of the data set's README (51.079428117 N, -114.132818611 E,
    1116.585 m above the WGS 84 ellipsoid), to ECEF in closed form
  * satellite: broadcast Keplerian orbit of the ephemeris whose time of
    ephemeris is nearest the epoch, evaluated at the epoch's own GPS time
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

GM = 3.986005e14           # m^3/s^2, WGS 84 value of the GPS ICD
OMGE = 7.2921151467e-5     # rad/s, earth rotation rate of the GPS ICD
A = 6378137.0              # WGS 84 semi-major axis
F = 1.0 / 298.257223563    # WGS 84 flattening
E2 = F * (2.0 - F)

DATA = os.path.join(os.environ.get('VEXAL_TEST_DATA') or
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'shared', 'data'),
                    'relative', 'uofc_2007-324_nw1-nw2_1Hz')
OBS = os.path.join(DATA, 'nw2_3240.07o')
NAV = os.path.join(DATA, 'nw2_3240.07n')
N2 = (51.079428117, -114.132818611, 1116.585)


def gps_seconds(y, mo, d, h, mi, s):
    """Continuous GPS seconds since 1980-01-06 00:00 (GPS time scale)."""
    if y < 100:
        y += 2000 if y < 80 else 1900
    a = (14 - mo) // 12
    yy = y + 4800 - a
    mm = mo + 12 * a - 3
    jdn = d + (153 * mm + 2) // 5 + 365 * yy + yy // 4 - yy // 100 + yy // 400 - 32045
    return (jdn - 2444245) * 86400.0 + h * 3600.0 + mi * 60.0 + s


def num(text):
    text = text.strip().replace('D', 'E').replace('d', 'e')
    return float(text) if text else 0.0


def read_nav(path):
    """Ephemerides of a RINEX 2 GPS navigation file: list of dicts."""
    with open(path) as f:
        lines = f.read().splitlines()
    i = 0
    while 'END OF HEADER' not in lines[i]:
        i += 1
    i += 1
    ephs = []
    while i + 7 < len(lines) + 1 and i < len(lines):
        block = lines[i:i + 8]
        if len(block) < 8:
            break
        head = block[0]
        prn = int(head[0:2])
        y, mo, d, h, mi = (int(head[k:k + 3]) for k in (2, 5, 8, 11, 14))
        sec = num(head[17:22])
        vals = [num(head[22 + 19 * k:41 + 19 * k]) for k in range(3)]
        for line in block[1:]:
            vals += [num(line[3 + 19 * k:22 + 19 * k]) for k in range(4)]
        e = dict(prn=prn, toc=gps_seconds(y, mo, d, h, mi, sec),
                 crs=vals[4], dn=vals[5], m0=vals[6], cuc=vals[7], ecc=vals[8], cus=vals[9],
                 sqrta=vals[10], toes=vals[11], cic=vals[12], omg0=vals[13], cis=vals[14],
                 i0=vals[15], crc=vals[16], omg=vals[17], omgd=vals[18], idot=vals[19],
                 week=int(vals[21]))
        e['toe'] = e['week'] * 604800.0 + e['toes']
        ephs.append(e)
        i += 8
    return ephs


def sat_position(e, t):
    """ECEF position (m) of the satellite at GPS time t (continuous seconds)."""
    a = e['sqrta'] ** 2
    tk = t - e['toe']
    n = math.sqrt(GM / a ** 3) + e['dn']
    m = e['m0'] + n * tk
    ea = m
    for _ in range(30):
        ea_new = m + e['ecc'] * math.sin(ea)
        if abs(ea_new - ea) < 1e-14:
            ea = ea_new
            break
        ea = ea_new
    v = math.atan2(math.sqrt(1.0 - e['ecc'] ** 2) * math.sin(ea), math.cos(ea) - e['ecc'])
    phi = v + e['omg']
    s2, c2 = math.sin(2 * phi), math.cos(2 * phi)
    u = phi + e['cus'] * s2 + e['cuc'] * c2
    r = a * (1.0 - e['ecc'] * math.cos(ea)) + e['crs'] * s2 + e['crc'] * c2
    inc = e['i0'] + e['idot'] * tk + e['cis'] * s2 + e['cic'] * c2
    x, y = r * math.cos(u), r * math.sin(u)
    om = e['omg0'] + (e['omgd'] - OMGE) * tk - OMGE * e['toes']
    return (x * math.cos(om) - y * math.cos(inc) * math.sin(om),
            x * math.sin(om) + y * math.cos(inc) * math.cos(om),
            y * math.sin(inc))


def geodetic_to_ecef(lat_deg, lon_deg, h):
    lat, lon = math.radians(lat_deg), math.radians(lon_deg)
    n = A / math.sqrt(1.0 - E2 * math.sin(lat) ** 2)
    return ((n + h) * math.cos(lat) * math.cos(lon),
            (n + h) * math.cos(lat) * math.sin(lon),
            (n * (1.0 - E2) + h) * math.sin(lat))


def azel(sat, rcv, lat_deg, lon_deg):
    d = [sat[k] - rcv[k] for k in range(3)]
    r = math.sqrt(sum(c * c for c in d))
    d = [c / r for c in d]
    lat, lon = math.radians(lat_deg), math.radians(lon_deg)
    east = -math.sin(lon) * d[0] + math.cos(lon) * d[1]
    north = (-math.sin(lat) * math.cos(lon) * d[0] - math.sin(lat) * math.sin(lon) * d[1]
             + math.cos(lat) * d[2])
    up = math.cos(lat) * math.cos(lon) * d[0] + math.cos(lat) * math.sin(lon) * d[1] + math.sin(lat) * d[2]
    az = math.degrees(math.atan2(east, north)) % 360.0
    return az, math.degrees(math.asin(up))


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
    for text, t, ids in eps:
        if text not in wanted:
            continue
        for sid in ids:
            prn = int(sid[1:])
            cands = [e for e in ephs if e['prn'] == prn]
            if not cands:
                continue
            e = min(cands, key=lambda x: abs(t - x['toe']))
            az, el = azel(sat_position(e, t), rcv, N2[0], N2[1])
            print('%s G%02d %9.4f %8.4f' % (text, prn, az, el))


if __name__ == '__main__':
    main()
