#!/usr/bin/env python3
"""
rosalia_visible.py - elevations of the GPS, Galileo and BeiDou satellites of one
epoch of ROSR01TUW (Rosalia reference receiver, 2025-01-01), from the mixed
broadcast navigation text alone.

Plain Python 3, no third-party packages, no code shared with the suite.

Model
  * receiver: APPROX POSITION XYZ of the observation file's header
  * satellites: those listed in the epoch line of the observation file whose
    record holds a first pseudorange (C1C for GPS and Galileo; C1P or C2I for
    BeiDou), with a healthy broadcast ephemeris of their own system in
    rref001a00.25p (nearest time of ephemeris, within 2 h for GPS, 1 h for
    BeiDou, 2 h for Galileo I/NAV)
  * orbit: the ICD Keplerian algorithm at the epoch's receiver time (no light
    time), GPS/Galileo constants of their ICDs, BeiDou (CGCS2000 constants,
    BeiDou time = GPS time - 14 s) with the geostationary rotation for C01-C05
    and C59-C63
  * elevation: asin of the up component of the unit vector receiver ->
    satellite in the local frame of the geodetic latitude and longitude

Output: "id elevation(deg)" per satellite, then the count above the mask.

Usage: rosalia_visible.py [mask_deg] [hh:mm:ss]
"""
import math
import os
import sys

DATA = os.path.join(os.environ.get('VEXAL_TEST_DATA') or
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'shared', 'data'),
                    'relative', 'tuwien_rosalia_2025-001_5s')
OBS = os.path.join(DATA, 'ROSR01TUW_R_20250010000_15M_05S_AA.rnx')
NAV = os.path.join(DATA, 'rref001a00.25p')

A = 6378137.0
F = 1.0 / 298.257223563
E2 = F * (2.0 - F)
CONST = {  # GM, earth rotation rate
    'G': (3.986005e14, 7.2921151467e-5),
    'E': (3.986004418e14, 7.2921151467e-5),
    'C': (3.986004418e14, 7.292115e-5),
}
MAX_DT = {'G': 7200.0, 'E': 7200.0, 'C': 3600.0}


def gps_seconds(y, mo, d, h, mi, s):
    a = (14 - mo) // 12
    yy = y + 4800 - a
    mm = mo + 12 * a - 3
    jdn = d + (153 * mm + 2) // 5 + 365 * yy + yy // 4 - yy // 100 + yy // 400 - 32045
    return (jdn - 2444245) * 86400.0 + h * 3600.0 + mi * 60.0 + s


def num(text):
    text = text.strip().replace('D', 'E')
    return float(text) if text else 0.0


def read_nav(path):
    """{id: [record values]} of GPS, Galileo and BeiDou records."""
    out = {}
    with open(path) as f:
        lines = f.read().splitlines()
    i = 0
    while 'END OF HEADER' not in lines[i]:
        i += 1
    i += 1
    while i < len(lines):
        line = lines[i]
        sid = line[0:3]
        sysc = sid[0]
        nlines = 4 if sysc in 'RS' else 8
        if sysc in 'GEC':
            y, mo, d, h, mi, s = (int(x) for x in line[4:23].split())
            vals = [num(line[23 + 19 * k:42 + 19 * k]) for k in range(3)]
            for k in range(1, nlines):
                row = lines[i + k]
                vals += [num(row[4 + 19 * j:23 + 19 * j]) for j in range(4)]
            out.setdefault(sid, []).append((gps_seconds(y, mo, d, h, mi, s), vals))
        i += nlines
    return out


def sat_pos(sid, v, t_gps):
    sysc = sid[0]
    gm, omge = CONST[sysc]
    prn = int(sid[1:])
    crs, dn, m0 = v[4], v[5], v[6]
    cuc, ecc, cus, sqrta = v[7], v[8], v[9], v[10]
    toe, cic, omg0, cis = v[11], v[12], v[13], v[14]
    i0, crc, omg, omgd = v[15], v[16], v[17], v[18]
    idot = v[19]
    week = v[21]
    if sysc == 'C':
        t = t_gps - 14.0
        t_week = (week + 1356) * 604800.0
    else:
        t = t_gps
        t_week = week * 604800.0
    tk = t - (t_week + toe)
    while tk > 302400.0:
        tk -= 604800.0
    while tk < -302400.0:
        tk += 604800.0
    a = sqrta * sqrta
    n = math.sqrt(gm / a ** 3) + dn
    m = m0 + n * tk
    e = m
    for _ in range(30):
        e = m + ecc * math.sin(e)
    nu = math.atan2(math.sqrt(1 - ecc * ecc) * math.sin(e), math.cos(e) - ecc)
    phi = nu + omg
    u = phi + cus * math.sin(2 * phi) + cuc * math.cos(2 * phi)
    r = a * (1 - ecc * math.cos(e)) + crs * math.sin(2 * phi) + crc * math.cos(2 * phi)
    inc = i0 + idot * tk + cis * math.sin(2 * phi) + cic * math.cos(2 * phi)
    xp, yp = r * math.cos(u), r * math.sin(u)
    geo = sysc == 'C' and (prn <= 5 or prn >= 59)
    if geo:
        om = omg0 + omgd * tk - omge * toe
        xg = xp * math.cos(om) - yp * math.cos(inc) * math.sin(om)
        yg = xp * math.sin(om) + yp * math.cos(inc) * math.cos(om)
        zg = yp * math.sin(inc)
        c5, s5 = math.cos(math.radians(-5.0)), math.sin(math.radians(-5.0))
        # rotate about x by -5 degrees, then about z by omge * tk
        x1, y1, z1 = xg, yg * c5 + zg * s5, -yg * s5 + zg * c5
        cz, sz = math.cos(omge * tk), math.sin(omge * tk)
        return (x1 * cz + y1 * sz, -x1 * sz + y1 * cz, z1)
    om = omg0 + (omgd - omge) * tk - omge * toe
    return (xp * math.cos(om) - yp * math.cos(inc) * math.sin(om),
            xp * math.sin(om) + yp * math.cos(inc) * math.cos(om),
            yp * math.sin(inc))


def header_position(path):
    with open(path) as f:
        for line in f:
            if 'APPROX POSITION XYZ' in line:
                return tuple(float(x) for x in line[:60].split())
    raise SystemExit('no position')


def epoch_records(path, hms):
    """(GPS seconds, {id: {type: value}}) of the epoch at hh:mm:ss."""
    types = {}
    with open(path) as f:
        lines = f.read().splitlines()
    i = 0
    cur = None
    while 'END OF HEADER' not in lines[i]:
        line = lines[i]
        if 'SYS / # / OBS TYPES' in line:
            if line[0] != ' ':
                cur = line[0]
                types[cur] = []
            types[cur] += line[7:58].split()
        i += 1
    i += 1
    while i < len(lines):
        line = lines[i]
        n = int(line[32:35])
        h, mi, s = int(line[13:15]), int(line[16:18]), float(line[19:29])
        if '%02d:%02d:%02d' % (h, mi, int(s)) == hms:
            y, mo, d = int(line[2:6]), int(line[7:9]), int(line[10:12])
            recs = {}
            for k in range(1, n + 1):
                row = lines[i + k]
                sid = row[0:3]
                vals = {}
                for j, t in enumerate(types.get(sid[0], [])):
                    vals[t] = num(row[3 + 16 * j:17 + 16 * j]) if len(row) > 3 + 16 * j else 0.0
                recs[sid] = vals
            return gps_seconds(y, mo, d, h, mi, s), recs
        i += 1 + n
    raise SystemExit('epoch not found')


def main():
    mask = float(sys.argv[1]) if len(sys.argv) > 1 else 15.0
    hms = sys.argv[2] if len(sys.argv) > 2 else '00:00:00'
    rx = header_position(OBS)
    lon = math.atan2(rx[1], rx[0])
    p = math.hypot(rx[0], rx[1])
    lat = math.atan2(rx[2], p * (1 - E2))
    for _ in range(10):
        n = A / math.sqrt(1 - E2 * math.sin(lat) ** 2)
        h = p / math.cos(lat) - n
        lat = math.atan2(rx[2], p * (1 - E2 * n / (n + h)))
    t, recs = epoch_records(OBS, hms)
    nav = read_nav(NAV)
    count = 0
    for sid in sorted(recs):
        sysc = sid[0]
        if sysc not in 'GEC':
            continue
        r = recs[sid]
        code = r.get('C1C', 0.0) if sysc in 'GE' else (r.get('C1P', 0.0) or r.get('C2I', 0.0))
        if not code or sid not in nav:
            continue
        cand = [(abs(t - (tr if sysc != 'C' else tr + 14.0)), v) for tr, v in nav[sid]]
        dt, v = min(cand, key=lambda c: c[0])
        health = v[24]
        if dt > MAX_DT[sysc] or health != 0.0:
            continue
        xs = sat_pos(sid, v, t)
        d = [xs[k] - rx[k] for k in range(3)]
        r_ = math.sqrt(sum(x * x for x in d))
        up = (math.cos(lat) * math.cos(lon) * d[0] + math.cos(lat) * math.sin(lon) * d[1] +
              math.sin(lat) * d[2]) / r_
        el = math.degrees(math.asin(up))
        above = el >= mask
        count += above
        print('%s %8.3f%s' % (sid, el, '' if above else '  below'))
    print('above %.1f deg: %d' % (mask, count))


if __name__ == '__main__':
    main()
