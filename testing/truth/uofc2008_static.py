#!/usr/bin/env python3
"""
uofc2008_static.py - independent static double-difference solution of the tripod
KREF ("kylebase") against pillar N1 (receiver NW1), 2008-01-20, 1.7 km, 5 s.

Plain Python 3, no third-party packages, no code shared with the suite: the RINEX 2.11
reading, the broadcast orbits, the epoch pairing, the slip test and the batch least
squares are those of uofc_baseline.py beside it; this file adds the tag rounding, the
troposphere, the antenna model and an integer search with a fixing criterion.

Model
  * every epoch tag rounded to the whole second: these receivers tag their epochs a
    millisecond or two off the second in pieces (the pieces change where a receiver steps
    its clock), while the codes and phases belong to the whole second (with the tags as
    written the float batch fits five times worse and the wide lanes do not fix); codes
    as written
  * satellites from the broadcast ephemeris of both navigation files (one record chosen
    per satellite and epoch, the same for both receivers) at each receiver's own emission
    time t_emit = t_tag - C1/c - dt_sat (iterated), rotated for the Earth's rotation during
    the flight; the receiver clock enters through the code, so the epoch line's clock field
    is not used; the clocks of both receivers are estimated from the codes (known
    positions, median of code minus range) and printed with the codes' RMS about them
  * troposphere at each receiver: Saastamoinen zenith delay of a standard atmosphere
    (1013.25 hPa, 15 C, 50 % humidity at sea level, lapse 6.5 K/km) at the station's
    ellipsoidal height, mapped with 1/cos(z); N1 stands at 1116.6 m, KREF at 1092.8 m:
    the difference is about 7 mm in the zenith and 2.5 cm at 15 degrees, and leaving it
    out would move the height by 1.6 cm
  * antennas: both are TRMR8_GNSS NONE at height 0 (ARP on the mark); the ANTEX entry of
    precise/antex/igs05_1627_I05.ATX is applied at both receivers per frequency: phase
    centre offset projected on the line of sight and the azimuth-dependent pattern at the
    receiver's own elevation and azimuth; with equal antennas 1.7 km apart they cancel to
    well under a millimetre, but applying them costs nothing and the solved point is then
    the antenna reference point (= marker) as the engine's is
  * no ionosphere (1.7 km, 2008 solar minimum)
  * L1 and L2 between-receiver single differences, double differences against the highest
    satellite with full covariance; elevation mask 15 degrees at N1, weights 1/sin^2(el)
  * arcs break at a loss-of-lock flag at either receiver, a gap, or a jump of the
    epoch-to-epoch single-difference phase minus geometry (across-satellite median
    removed, 5 cm)
  * float batch (KREF position, one ambiguity per arc and frequency, one datum arc)
  * integers: wide lanes N1-N2 by bootstrapping (most precise first, conditioned on those
    fixed, fixed when within 0.25 cycle of an integer with sd below 0.15 cycle); a second
    batch with the fixed wide lanes held; then L1 the same way (within 0.2 cycle, sd below
    0.1 cycle); fixed batch with every fixed integer held
  * check of the integers: ratio of the ambiguity-domain quadratic form of the best single
    +-1 change (N1, N2 or both, any arc) to that of the chosen set

Output: the epochs used, the integers fixed (share of the double-difference integers and of
the epochs whose integers are all fixed), the double-difference phase residual RMS of the
fixed solution, then the KREF antenna reference point in ECEF (line "KREF XYZ") and as WGS84
latitude, longitude, ellipsoidal height, and the vector N1 -> KREF in N1's local ENU.
About 2 s.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uofc_baseline import (C, build_used, choose_datum, cholesky_solve_inv, detect_slips,  # noqa: E402
                           elev_azi, enu_matrix, lsq, mat_vec, preprocess, read_nav, read_obs, rms,
                           sat_at_receiver, select_eph)

DATA = os.path.join(os.environ.get('VEXAL_TEST_DATA') or
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'shared', 'data'))
FOLDER = os.path.join(DATA, 'relative', 'uofc_2008-020_nw1-kref-krvr_5s')
BASE_OBS = os.path.join(FOLDER, 'NW1_0200.08o')
ROVER_OBS = os.path.join(FOLDER, 'KREF0200.08o')
NAVS = [os.path.join(FOLDER, 'NW1_0200.08n'), os.path.join(FOLDER, 'KREF0200.08n')]
ANTEX = os.path.join(DATA, 'precise', 'antex', 'igs05_1627_I05.ATX')
ANTENNA = 'TRMR8_GNSS      NONE'

# Pillar N1 (University of Calgary ENF roof), WGS84, from the pillar coordinates of the
# 2007 UofC pair (shared data README, case 1).
N1_XYZ = (-1641900.6530563, -3664874.2919496, 4939969.4717936)
N1_LAT = 51.079428128
N1_LON = -114.132860964

MASK = 15.0          # degrees
FREQS = ('L1', 'L2')
WL_MAX_FRAC, WL_MAX_SD = 0.25, 0.15   # cycles
L1_MAX_FRAC, L1_MAX_SD = 0.20, 0.10   # cycles

A_WGS84 = 6378137.0
F_WGS84 = 1.0 / 298.257223563
E2_WGS84 = F_WGS84 * (2.0 - F_WGS84)


# ---------------------------------------------------------------- coordinates
def geodetic(x):
    """WGS84 latitude, longitude (degrees) and ellipsoidal height (m) of ECEF x."""
    lon = math.atan2(x[1], x[0])
    p = math.hypot(x[0], x[1])
    lat = math.atan2(x[2], p * (1.0 - E2_WGS84))
    h = 0.0
    for _ in range(10):
        n = A_WGS84 / math.sqrt(1.0 - E2_WGS84 * math.sin(lat) ** 2)
        h = p / math.cos(lat) - n
        lat = math.atan2(x[2], p * (1.0 - E2_WGS84 * n / (n + h)))
    return math.degrees(lat), math.degrees(lon), h


# ---------------------------------------------------------------- troposphere
def saastamoinen(h, lat_deg, el):
    """Slant tropospheric delay (m): Saastamoinen, standard atmosphere at height h (m)."""
    hgt = max(h, 0.0)
    p = 1013.25 * (1.0 - 2.2557e-5 * hgt) ** 5.2568              # hPa
    t = 15.0 - 6.5e-3 * hgt + 273.15                              # K
    e = 0.5 * 6.108 * math.exp((17.15 * t - 4684.0) / (t - 38.45))  # hPa, 50 % humidity
    cz = math.sin(el)
    dry = 0.0022768 * p / (1.0 - 0.00266 * math.cos(2.0 * math.radians(lat_deg)) - 0.00028 * hgt / 1e3)
    wet = 0.002277 * (1255.0 / t + 0.05) * e
    return (dry + wet) / cz


# ---------------------------------------------------------------- antenna (ANTEX 1.4)
def read_antex(path, name):
    """{'L1'|'L2': (north, east, up offset in m, zenith grid, azimuth grid, rows)} of one
    receiver antenna; rows[i][j] is the pattern (m) at azimuth grid i, zenith grid j
    (azimuth grid None: elevation-only pattern in rows[0])."""
    with open(path, errors='replace') as f:
        lines = f.read().splitlines()
    i = 0
    while i < len(lines) and not (lines[i][60:].startswith('TYPE / SERIAL NO') and lines[i][:20] == name):
        i += 1
    if i == len(lines):
        raise SystemExit('%s: no entry %r' % (path, name))
    out = {}
    dazi = 0.0
    zen = None
    freq = None
    while not lines[i][60:].startswith('END OF ANTENNA'):
        l = lines[i]
        lab = l[60:].strip()
        if lab == 'DAZI':
            dazi = float(l[2:8])
        elif lab == 'ZEN1 / ZEN2 / DZEN':
            z1, z2, dz = float(l[2:8]), float(l[8:14]), float(l[14:20])
            zen = [z1 + k * dz for k in range(int(round((z2 - z1) / dz)) + 1)]
        elif lab == 'START OF FREQUENCY':
            freq = {'G01': 'L1', 'G02': 'L2'}.get(l[3:6])
            rows = []
            azi = None
        elif lab == 'NORTH / EAST / UP' and freq:
            neu = [float(l[10 * k:10 * (k + 1)]) * 1e-3 for k in range(3)]
        elif lab == 'END OF FREQUENCY' and freq:
            out[freq] = (neu, zen, azi, rows)
            freq = None
        elif freq and l[3:8] == 'NOAZI':
            rows.append([float(v) * 1e-3 for v in l[8:].split()])
        elif freq and dazi > 0 and zen and len(l.split()) == len(zen) + 1:
            v = l.split()
            if azi is None:
                azi = []
                rows = []      # the azimuth-dependent rows replace the elevation-only one
            azi.append(float(v[0]))
            rows.append([float(x) * 1e-3 for x in v[1:]])
        i += 1
    if 'L1' not in out or 'L2' not in out:
        raise SystemExit('%s: %r lacks L1 or L2' % (path, name))
    return out


def interp(grid, v):
    """Index and weight of v between the grid points (clamped)."""
    if v <= grid[0]:
        return 0, 0.0
    if v >= grid[-1]:
        return len(grid) - 2, 1.0
    k = int((v - grid[0]) / (grid[1] - grid[0]))
    k = min(k, len(grid) - 2)
    return k, (v - grid[k]) / (grid[k + 1] - grid[k])


def antenna_delay(model, R, los_ecef, el, az):
    """Phase delay (m) of the antenna model: -(offset . line of sight) + pattern."""
    neu, zen, azi, rows = model
    enu_los = mat_vec(R, los_ecef)
    off = neu[1] * enu_los[0] + neu[0] * enu_los[1] + neu[2] * enu_los[2]
    j, wz = interp(zen, 90.0 - math.degrees(el))
    if azi is None:
        row = rows[0]
        pcv = row[j] * (1 - wz) + row[j + 1] * wz
    else:
        i, wa = interp(azi, math.degrees(az) % 360.0)
        def at(r):
            return r[j] * (1 - wz) + r[j + 1] * wz
        pcv = at(rows[i]) * (1 - wa) + at(rows[i + 1]) * wa
    return -off + pcv


# ---------------------------------------------------------------- preprocessing
def rounded(epochs):
    return [(float(round(t)), flag, data) for t, flag, data in epochs]


def merged_nav(paths):
    ephs = {}
    for p in paths:
        for prn, lst in read_nav(p).items():
            have = ephs.setdefault(prn, [])
            for e in lst:
                if not any(h['toe'] == e['toe'] and h['iode'] == e['iode'] for h in have):
                    have.append(e)
    return ephs


def correct_phases(eps, base_xyz, rov_xyz, ant):
    """Remove the troposphere and the antenna model from the phases (m) at both receivers,
    each with its own elevation and azimuth; store the elevation at KREF."""
    sites = []
    for xyz in (base_xyz, rov_xyz):
        lat, lon, h = geodetic(xyz)
        sites.append((xyz, enu_matrix(lat, lon), lat, h))
    for ep in eps:
        for rec in ep['sats'].values():
            corr = []
            for (xyz, R, lat, h), xs in zip(sites, (rec['xs_b'], rec['xs_r'])):
                el, az = elev_azi(xyz, xs, R)
                rho = math.dist(xs, xyz)
                los = [(xs[k] - xyz[k]) / rho for k in range(3)]
                trop = saastamoinen(h, lat, el)
                corr.append({f: trop + antenna_delay(ant[f], R, los, el, az) for f in FREQS})
            rec['el_r'] = elev_azi(rov_xyz, rec['xs_r'], sites[1][1])[0]
            for f in FREQS:
                if f in rec:
                    pb, pr = rec[f]
                    rec[f] = (pb - corr[0][f], pr - corr[1][f])


def code_clocks(eps, ephs, base_xyz, rov_xyz):
    """Receiver clocks (s) of both receivers per epoch from the C1 codes at known positions
    (median of code - range - troposphere + satellite clock), and the RMS of the codes
    about them (m)."""
    clocks, resid = ([], []), ([], [])
    sites = [(xyz, geodetic(xyz)) for xyz in (base_xyz, rov_xyz)]
    for ep in eps:
        vals = ([], [])
        for prn, rec in ep['sats'].items():
            e = select_eph(ephs, prn, ep['t'])
            for k, (P, (xyz, (lat, _, h))) in enumerate(zip((rec['Pb'], rec['Pr']), sites)):
                xs, dts = sat_at_receiver(e, ep['t'], P, xyz)
                el = elev_azi(xyz, xs, enu_matrix(lat, sites[k][1][1]))[0]
                if el < math.radians(MASK):
                    continue
                vals[k].append(P - math.dist(xs, xyz) - saastamoinen(h, lat, el) + C * dts)
        for k in range(2):
            if len(vals[k]) < 4:
                continue
            v = sorted(vals[k])
            med = v[len(v) // 2] if len(v) % 2 else 0.5 * (v[len(v) // 2 - 1] + v[len(v) // 2])
            clocks[k].append(med / C)
            resid[k].extend(x - med for x in v)
    return clocks, (rms(resid[0]), rms(resid[1]))


# ---------------------------------------------------------------- integers
def bootstrap(values, Q, max_frac, max_sd):
    """Sequential integer fixing: the most precise first, every later one conditioned on
    those fixed; fixed when within max_frac of an integer with (conditional) sd below
    max_sd. values: {key: float}; Q: {key: {key: covariance}}. Returns {key: integer}."""
    keys = list(values)
    a = dict(values)
    q = {i: dict(Q[i]) for i in keys}
    fixed = {}
    left = set(keys)
    while left:
        i = min(left, key=lambda k: q[k][k])
        left.discard(i)
        sd = math.sqrt(max(q[i][i], 0.0))
        z = round(a[i])
        if abs(a[i] - z) > max_frac or sd > max_sd:
            continue
        fixed[i] = z
        d = a[i] - z
        qi = q[i][i]
        for j in left:
            a[j] -= q[j][i] / qi * d
        for j in left:
            for k in left:
                q[j][k] -= q[j][i] * q[i][k] / qi
    return fixed


def quadratic_ratio(fl, chosen):
    """Ambiguity-domain check of the chosen integers: the smallest quadratic form of a single
    +-1 change (N1, N2 or both, of one arc) over that of the chosen set; None if not all
    integers are fixed."""
    keys = fl['keys']
    if any(k not in chosen for k in keys):
        return None
    idx = [fl['kidx'][k] for k in keys]
    Qa = [[fl['Ninv'][i][j] for j in idx] for i in idx]
    W = cholesky_solve_inv(Qa, [0.0] * len(idx))[1]
    fvec = [fl['amb'][k] for k in keys]

    def omega(cand):
        d = [fvec[i] - cand[i] for i in range(len(cand))]
        return sum(d[i] * sum(W[i][j] * d[j] for j in range(len(d))) for i in range(len(d)))
    z = [chosen[k] for k in keys]
    om0 = omega(z)
    pos = {k: n for n, k in enumerate(keys)}
    best = None
    for arc in {k[1] for k in keys}:
        for change in (('L1',), ('L2',), ('L1', 'L2')):
            for dd in (-1, 1):
                cand = list(z)
                for f in change:
                    cand[pos[(f, arc)]] += dd
                o = omega(cand)
                best = o if best is None or o < best else best
    return best / om0 if om0 > 0 else float('inf')


def solve(used, arcs, datums, x0):
    amb_arcs = sorted({a for _, rows in used for _, _, a in rows} - datums)

    def float_map(f, a):
        return (None, 0.0, 0.0) if a in datums else ((f, a), 1.0, 0.0)
    fl = lsq(used, FREQS, N1_XYZ, x0, float_map)
    scale = fl['s0'] ** 2
    Ni, kx = fl['Ninv'], fl['kidx']

    # wide lanes from the float batch
    wl_val = {a: fl['amb'][('L1', a)] - fl['amb'][('L2', a)] for a in amb_arcs}

    def cov_wl(a, b):
        i1, i2, j1, j2 = kx[('L1', a)], kx[('L2', a)], kx[('L1', b)], kx[('L2', b)]
        return scale * (Ni[i1][j1] - Ni[i1][j2] - Ni[i2][j1] + Ni[i2][j2])
    wl = bootstrap(wl_val, {a: {b: cov_wl(a, b) for b in amb_arcs} for a in amb_arcs},
                   WL_MAX_FRAC, WL_MAX_SD)

    # L1 with the fixed wide lanes held (N2 = N1 - NWL)
    def wl_map(f, a):
        if a in datums:
            return (None, 0.0, 0.0)
        if f == 'L2' and a in wl:
            return (('L1', a), 1.0, -wl[a])
        return ((f, a), 1.0, 0.0)
    ws = lsq(used, FREQS, N1_XYZ, fl['x'], wl_map)
    wkeys = [('L1', a) for a in amb_arcs if a in wl]
    wscale = ws['s0'] ** 2
    n1 = bootstrap({k: ws['amb'][k] for k in wkeys},
                   {k: {m: wscale * ws['Ninv'][ws['kidx'][k]][ws['kidx'][m]] for m in wkeys} for k in wkeys},
                   L1_MAX_FRAC, L1_MAX_SD)
    n1 = {k[1]: v for k, v in n1.items()}

    def fix_map(f, a):
        if a in datums:
            return (None, 0.0, 0.0)
        if a in n1:
            return (None, 0.0, n1[a] if f == 'L1' else n1[a] - wl[a])
        return wl_map(f, a)
    fx = lsq(used, FREQS, N1_XYZ, ws['x'], fix_map)
    chosen = {}
    for a in n1:
        chosen[('L1', a)] = n1[a]
        chosen[('L2', a)] = n1[a] - wl[a]
    return dict(fl=fl, fx=fx, wl=wl, n1=n1, amb_arcs=amb_arcs, ratio=quadratic_ratio(fl, chosen))


def hms(t):
    s = int(round(t)) % 86400
    return '%02d:%02d:%02d' % (s // 3600, s % 3600 // 60, s % 60)


def main():
    for p in [BASE_OBS, ROVER_OBS, ANTEX] + NAVS:
        if not os.path.isfile(p):
            raise SystemExit('missing %s' % p)
    ephs = merged_nav(NAVS)
    ant = read_antex(ANTEX, ANTENNA)
    beps, _, bh = read_obs(BASE_OBS)
    reps, _, rh = read_obs(ROVER_OBS)
    R = enu_matrix(N1_LAT, N1_LON)
    # a-priori KREF: N1 plus the difference of the header positions (a few metres)
    x0 = [N1_XYZ[k] + rh['approx'][k] - bh['approx'][k] for k in range(3)]
    eps = preprocess(rounded(beps), rounded(reps), ephs, N1_XYZ, x0, R)
    if not eps:
        raise SystemExit('no common epochs')
    clocks, code_rms = code_clocks(eps, ephs, N1_XYZ, x0)
    print('common epochs (tags rounded to the second): %d, %s - %s GPST' % (
        len(eps), hms(eps[0]['t']), hms(eps[-1]['t'])))
    print('receiver clocks from the codes: NW1 %+.3f..%+.3f ms, KREF %+.3f..%+.3f ms; '
          'code RMS about them NW1 %.2f m, KREF %.2f m' % (
              1e3 * min(clocks[0]), 1e3 * max(clocks[0]), 1e3 * min(clocks[1]), 1e3 * max(clocks[1]),
              code_rms[0], code_rms[1]))
    correct_phases(eps, N1_XYZ, x0, ant)
    slips = detect_slips(eps, N1_XYZ, x0)
    used, arcs = build_used(eps, MASK, FREQS)
    datums, _ = choose_datum(used, arcs)
    r = solve(used, arcs, datums, x0)
    print('arcs: %d (slip-test flags L1 %d, L2 %d), datum %s; %d satellites' % (
        len([a for a in arcs if a['n'] > 0]), slips['L1'], slips['L2'],
        ', '.join('G%02d' % arcs[a]['prn'] for a in sorted(datums)),
        len({p for _, rows in used for p, _, _ in rows})))

    total = 2 * len(r['amb_arcs'])
    nfix = 2 * len(r['n1'])
    ep_fixed = sum(1 for _, rows in used if all(a in datums or a in r['n1'] for _, _, a in rows))
    print('epochs used: %d' % len(used))
    print('integers fixed: %d of %d (%.1f %%), wide lanes %d of %d; epochs with every integer fixed: '
          '%d of %d (%.1f %%)' % (nfix, total, 100.0 * nfix / max(total, 1), len(r['wl']),
                                  len(r['amb_arcs']), ep_fixed, len(used), 100.0 * ep_fixed / len(used)))
    print('integer check (best single +-1 change / chosen, quadratic form): %s' % (
        '%.1f' % r['ratio'] if r['ratio'] is not None else 'n/a (not all fixed)'))
    fl, fx = r['fl'], r['fx']
    print('phase residual RMS, float: L1 %.2f L2 %.2f all %.2f mm; fixed: L1 %.2f L2 %.2f all %.2f mm' % (
        1e3 * rms(fl['res']['L1']), 1e3 * rms(fl['res']['L2']), 1e3 * rms(fl['res']['L1'] + fl['res']['L2']),
        1e3 * rms(fx['res']['L1']), 1e3 * rms(fx['res']['L2']), 1e3 * rms(fx['res']['L1'] + fx['res']['L2'])))
    x = fx['x']
    enu_fl = mat_vec(R, [fl['x'][k] - N1_XYZ[k] for k in range(3)])
    enu = mat_vec(R, [x[k] - N1_XYZ[k] for k in range(3)])
    lat, lon, h = geodetic(x)
    print('float  N1->KREF ENU %+.4f %+.4f %+.4f m' % tuple(enu_fl))
    print('KREF XYZ %.4f %.4f %.4f m' % tuple(x))
    print('KREF LLH %.9f %.9f %.4f (deg, deg, m WGS84 ellipsoidal)' % (lat, lon, h))
    print('N1->KREF ENU %+.4f %+.4f %+.4f m, length %.4f m' % (*enu, math.sqrt(sum(v * v for v in enu))))


if __name__ == '__main__':
    main()
