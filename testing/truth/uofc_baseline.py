#!/usr/bin/env python3
"""
uofc_baseline.py - independent static short-baseline check from RINEX 2.11 files.

Written from scratch (GPS ICD-200 broadcast-ephemeris algorithm, RINEX 2.11 format),
plain Python 3, no third-party packages.

Model
  * satellite position from the broadcast ephemeris at each receiver's own emission time
    t_emit = t_tag - P/c - dt_sat (iterated), rotated for Earth rotation during flight time
  * between-receiver single differences (SD) of L1 / L2 phase in metres, double differences
    (DD) against the highest satellite of each epoch, full DD covariance
    (C_DD = D C_SD D^T, inverted in closed form with Sherman-Morrison)
  * unknowns: static rover position + one SD ambiguity per satellite arc and frequency;
    one arc per frequency is the datum (fixed to 0), so every estimated ambiguity is a
    DD ambiguity w.r.t. the datum arc (integer)
  * arcs break on: satellite missing in the previous used epoch (gap / mask / set change),
    LLI bit 0 on the phase at either receiver, or an independent slip test
    (epoch-to-epoch SD phase minus SD geometry, minus the across-satellite median)
  * batch least squares over all epochs -> float; wide-lane rounding, then L1 with the
    wide-lane held -> fixed; (and direct rounding for comparison); re-solve fixed.
"""
import math
import sys
import argparse

C = 299792458.0
F1 = 154 * 10.23e6
F2 = 120 * 10.23e6
LAM = {'L1': C / F1, 'L2': C / F2}
GM = 3.986005e14          # WGS84 value used by the GPS ICD
OMGE = 7.2921151467e-5     # Earth rotation rate (ICD)
FREL = -2.0 * math.sqrt(GM) / C ** 2   # relativistic clock term constant (-4.442807633e-10)

import os
# The shared data folder: VEXAL_TEST_DATA, or ../shared/data beside the repository.
DATA = os.path.join(os.environ.get('VEXAL_TEST_DATA') or
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'shared', 'data'),
                    'relative', 'uofc_2007-324_nw1-nw2_1Hz') + os.sep
BASE_OBS = DATA + 'nw1_3240.07o'
ROV_OBS = DATA + 'nw2_3240.07o'
NAV = DATA + 'nw1_3240.07n'
N1_XYZ = (-1641900.6530563, -3664874.2919496, 4939969.4717936)
N1_LAT = 51.079428128
N1_LON = -114.132860964


# ---------------------------------------------------------------- time
def gps_seconds(y, mo, d, h, mi, s):
    """Continuous GPS seconds since 1980-01-06 00:00 (no leap seconds: GPS time)."""
    if y < 100:
        y += 2000 if y < 80 else 1900
    # days from civil (proleptic Gregorian)
    a = (14 - mo) // 12
    yy = y + 4800 - a
    mm = mo + 12 * a - 3
    jdn = d + (153 * mm + 2) // 5 + 365 * yy + yy // 4 - yy // 100 + yy // 400 - 32045
    jdn0 = 2444245  # JDN of 1980-01-06
    return (jdn - jdn0) * 86400.0 + h * 3600.0 + mi * 60.0 + s


def fnum(s):
    s = s.strip().replace('D', 'E').replace('d', 'e')
    return float(s) if s else 0.0


# ---------------------------------------------------------------- navigation (RINEX 2)
def read_nav(path):
    with open(path, 'r', errors='replace') as f:
        lines = [l.rstrip('\r\n') for l in f]
    i = 0
    while 'END OF HEADER' not in lines[i]:
        i += 1
    i += 1
    ephs = {}
    while i + 7 < len(lines):
        rec = lines[i:i + 8]
        i += 8
        l0 = rec[0].ljust(79)
        prn = int(l0[0:2])
        yy, mo, dd, hh, mi = (int(l0[k:k + 3]) for k in (2, 5, 8, 11, 14))
        ss = float(l0[17:22])
        toc = gps_seconds(yy, mo, dd, hh, mi, ss)
        af0, af1, af2 = fnum(l0[22:41]), fnum(l0[41:60]), fnum(l0[60:79])
        v = []
        for l in rec[1:]:
            l = l.ljust(79)
            v += [fnum(l[3 + 19 * k:3 + 19 * (k + 1)]) for k in range(4)]
        e = dict(prn=prn, toc=toc, af0=af0, af1=af1, af2=af2,
                 iode=v[0], crs=v[1], dn=v[2], m0=v[3],
                 cuc=v[4], ecc=v[5], cus=v[6], sqa=v[7],
                 toe_sow=v[8], cic=v[9], om0=v[10], cis=v[11],
                 i0=v[12], crc=v[13], w=v[14], omd=v[15],
                 idot=v[16], week=v[18],
                 health=v[21], tgd=v[22], iodc=v[23], ttm=v[24])
        e['toe'] = e['week'] * 604800.0 + e['toe_sow']
        # guard for week number / toc inconsistencies: put toe in the week nearest toc
        while e['toe'] - toc > 302400:
            e['toe'] -= 604800
        while e['toe'] - toc < -302400:
            e['toe'] += 604800
        ephs.setdefault(prn, []).append(e)
    return ephs


def select_eph(ephs, prn, t):
    best = None
    for e in ephs.get(prn, []):
        if e['health'] != 0:
            continue
        d = abs(t - e['toe'])
        if d > 7200.0 + 1.0:
            continue
        if best is None or d < abs(t - best['toe']):
            best = e
    return best


def sat_clock(e, t):
    """Satellite clock offset (s) at GPS time t (poly + relativistic - TGD), and E."""
    A = e['sqa'] ** 2
    tk = t - e['toe']
    n = math.sqrt(GM / A ** 3) + e['dn']
    M = e['m0'] + n * tk
    E = kepler(M, e['ecc'])
    dt = t - e['toc']
    return (e['af0'] + e['af1'] * dt + e['af2'] * dt * dt
            + FREL * e['ecc'] * e['sqa'] * math.sin(E) - e['tgd'])


def kepler(M, ecc):
    E = M
    for _ in range(30):
        dE = (M - E + ecc * math.sin(E)) / (1.0 - ecc * math.cos(E))
        E += dE
        if abs(dE) < 1e-14:
            break
    return E


def sat_pos(e, t):
    """ECEF (at time t, ICD frame) satellite position from broadcast ephemeris."""
    A = e['sqa'] ** 2
    tk = t - e['toe']
    n = math.sqrt(GM / A ** 3) + e['dn']
    M = e['m0'] + n * tk
    ecc = e['ecc']
    E = kepler(M, ecc)
    v = math.atan2(math.sqrt(1.0 - ecc * ecc) * math.sin(E), math.cos(E) - ecc)
    phi = v + e['w']
    s2, c2 = math.sin(2 * phi), math.cos(2 * phi)
    u = phi + e['cus'] * s2 + e['cuc'] * c2
    r = A * (1.0 - ecc * math.cos(E)) + e['crs'] * s2 + e['crc'] * c2
    inc = e['i0'] + e['cis'] * s2 + e['cic'] * c2 + e['idot'] * tk
    xp, yp = r * math.cos(u), r * math.sin(u)
    Om = e['om0'] + (e['omd'] - OMGE) * tk - OMGE * e['toe_sow']
    cO, sO, ci = math.cos(Om), math.sin(Om), math.cos(inc)
    return (xp * cO - yp * ci * sO, xp * sO + yp * ci * cO, yp * math.sin(inc))


def sat_at_receiver(e, t_tag, P, rx):
    """Satellite position in the ECEF frame of reception time, emission from the pseudorange."""
    t_sv = t_tag - P / C                 # satellite clock reading at emission
    dts = 0.0
    for _ in range(3):
        dts = sat_clock(e, t_sv - dts)
    t_emit = t_sv - dts
    xs = sat_pos(e, t_emit)
    tau = math.dist(xs, rx) / C
    for _ in range(3):
        th = OMGE * tau
        ct, st = math.cos(th), math.sin(th)
        xr = (ct * xs[0] + st * xs[1], -st * xs[0] + ct * xs[1], xs[2])
        tau = math.dist(xr, rx) / C
    return xr, dts


# ---------------------------------------------------------------- observations (RINEX 2.11)
def read_obs(path):
    with open(path, 'r', errors='replace') as f:
        lines = [l.rstrip('\r\n') for l in f]
    types = []
    i = 0
    hdr = {}
    while True:
        l = lines[i]
        lab = l[60:].strip()
        if lab == '# / TYPES OF OBSERV':
            if not types:
                nt = int(l[0:6])
            for k in range(9):
                s = l[6 + 6 * k:12 + 6 * k].strip()
                if s:
                    types.append(s)
        elif lab == 'APPROX POSITION XYZ':
            hdr['approx'] = tuple(float(l[14 * k:14 * (k + 1)]) for k in range(3))
        elif lab == 'ANTENNA: DELTA H/E/N':
            hdr['dhen'] = tuple(float(l[14 * k:14 * (k + 1)]) for k in range(3))
        elif lab == 'END OF HEADER':
            break
        i += 1
    i += 1
    assert len(types) == nt, (types, nt)
    nl = (nt + 4) // 5
    epochs = []
    while i < len(lines):
        l = lines[i]
        if not l.strip():
            i += 1
            continue
        flag = int(l[26:29]) if l[26:29].strip() else 0
        nsat = int(l[29:32]) if l[29:32].strip() else 0
        if flag > 1:
            # 2..5 event: nsat = number of header records following; 6 = slip records
            if flag == 6:
                i += 1 + ((nsat + 11) // 12 - 1) + nsat * nl
            else:
                i += 1 + nsat
            continue
        yy, mo, dd, hh, mi = (int(l[k:k + 3]) for k in (0, 3, 6, 9, 12))
        ss = float(l[15:26])
        t = gps_seconds(yy, mo, dd, hh, mi, ss)
        sats = []
        s = l[32:68]
        i += 1
        while len(sats) < nsat:
            for k in range(12):
                if len(sats) >= nsat:
                    break
                sv = s[3 * k:3 * k + 3]
                sats.append(sv)
            if len(sats) < nsat:
                s = lines[i][32:68]
                i += 1
        data = {}
        for sv in sats:
            rec = ''
            for k in range(nl):
                rec += lines[i].ljust(80)[:80]
                i += 1
            sysc = sv[0] if sv[0] != ' ' else 'G'
            if sysc != 'G':
                continue
            prn = int(sv[1:3])
            obs = {}
            for k, ty in enumerate(types):
                fld = rec[16 * k:16 * k + 16]
                val = fld[0:14].strip()
                if not val:
                    continue
                val = float(val)
                if val == 0.0:
                    continue
                lli = fld[14:15].strip()
                obs[ty] = (val, int(lli) if lli else 0)
            data[prn] = obs
        epochs.append((t, flag, data))
    return epochs, types, hdr


# ---------------------------------------------------------------- small linear algebra
def cholesky_solve_inv(N, b):
    """Solve N x = b for SPD N; return x and N^-1."""
    n = len(N)
    L = [[0.0] * n for _ in range(n)]
    for j in range(n):
        s = N[j][j] - sum(L[j][k] ** 2 for k in range(j))
        if s <= 0:
            raise ValueError('normal matrix not positive definite at %d (%g)' % (j, s))
        L[j][j] = math.sqrt(s)
        for i in range(j + 1, n):
            L[i][j] = (N[i][j] - sum(L[i][k] * L[j][k] for k in range(j))) / L[j][j]
    def fwd_bwd(rhs):
        y = [0.0] * n
        for i in range(n):
            y[i] = (rhs[i] - sum(L[i][k] * y[k] for k in range(i))) / L[i][i]
        x = [0.0] * n
        for i in range(n - 1, -1, -1):
            x[i] = (y[i] - sum(L[k][i] * x[k] for k in range(i + 1, n))) / L[i][i]
        return x
    x = fwd_bwd(b)
    cols = [fwd_bwd([1.0 if r == c else 0.0 for r in range(n)]) for c in range(n)]
    Ninv = [[cols[c][r] for c in range(n)] for r in range(n)]
    return x, Ninv


def enu_matrix(lat_deg, lon_deg):
    la, lo = math.radians(lat_deg), math.radians(lon_deg)
    sl, cl, so, co = math.sin(la), math.cos(la), math.sin(lo), math.cos(lo)
    return [[-so, co, 0.0], [-sl * co, -sl * so, cl], [cl * co, cl * so, sl]]


def mat_vec(M, v):
    return [sum(M[i][k] * v[k] for k in range(len(v))) for i in range(len(M))]


def elev_azi(rx, xs, R):
    d = [xs[k] - rx[k] for k in range(3)]
    enu = mat_vec(R, d)
    rho = math.sqrt(sum(x * x for x in enu))
    return math.asin(enu[2] / rho), math.atan2(enu[0], enu[1])


# ---------------------------------------------------------------- preprocessing
def preprocess(base_eps, rov_eps, ephs, base_xyz, rov_xyz0, R_base):
    """Common epochs with, per satellite: phase (m) at both receivers, LLI flags,
    satellite positions (reception-frame ECEF) for each receiver, elevation at base."""
    rov_times = [ep[0] for ep in rov_eps]
    out = []
    j = 0
    for tb, _, db in base_eps:
        while j < len(rov_times) - 1 and abs(rov_times[j + 1] - tb) <= abs(rov_times[j] - tb):
            j += 1
        if not rov_times or abs(rov_times[j] - tb) > 0.01:
            continue
        tr, _, dr = rov_eps[j]
        sats = {}
        for prn in sorted(set(db) & set(dr)):
            ob, orv = db[prn], dr[prn]
            e = select_eph(ephs, prn, tb)
            if e is None:
                continue
            Pb = ob.get('C1', ob.get('P1', ob.get('P2')))
            Pr = orv.get('C1', orv.get('P1', orv.get('P2')))
            if Pb is None or Pr is None:
                continue
            xs_b, dts_b = sat_at_receiver(e, tb, Pb[0], base_xyz)
            xs_r, dts_r = sat_at_receiver(e, tr, Pr[0], rov_xyz0)
            el, az = elev_azi(base_xyz, xs_b, R_base)
            rec = dict(el=el, az=az, xs_b=xs_b, xs_r=xs_r, Pb=Pb[0], Pr=Pr[0])
            for f in ('L1', 'L2'):
                if f in ob and f in orv:
                    rec[f] = (ob[f][0] * LAM[f], orv[f][0] * LAM[f])
                    rec[f + 'lli'] = bool(ob[f][1] & 1) or bool(orv[f][1] & 1)
            sats[prn] = rec
        out.append(dict(t=tb, trov=tr, sats=sats))
    return out


def detect_slips(eps, base_xyz, rov_xyz, thr=0.05):
    """Independent slip test: epoch-to-epoch change of (SD phase - SD range), minus the
    across-satellite median (removes the receiver clock difference). Flags stored as
    rec['L1slip'] / rec['L2slip'] at the epoch after the jump."""
    nflag = {'L1': 0, 'L2': 0}
    for k in range(1, len(eps)):
        p, c = eps[k - 1]['sats'], eps[k]['sats']
        for f in ('L1', 'L2'):
            d = {}
            for prn in set(p) & set(c):
                if f in p[prn] and f in c[prn]:
                    def sdres(rec):
                        rb = math.dist(rec['xs_b'], base_xyz)
                        rr = math.dist(rec['xs_r'], rov_xyz)
                        return (rec[f][1] - rec[f][0]) - (rr - rb)
                    d[prn] = sdres(c[prn]) - sdres(p[prn])
            if len(d) < 3:
                continue
            vals = sorted(d.values())
            m = len(vals)
            med = vals[m // 2] if m % 2 else 0.5 * (vals[m // 2 - 1] + vals[m // 2])
            for prn, v in d.items():
                if abs(v - med) > thr:
                    c[prn][f + 'slip'] = True
                    nflag[f] += 1
    return nflag


# ---------------------------------------------------------------- arcs
def build_used(eps, mask_deg, freqs, t0=None, t1=None):
    """Select observations (elevation mask at base, time window, required frequencies)
    and assign arc ids. Returns list of epochs: (t, [(prn, rec, arc_id)]) and arc info."""
    mask = math.radians(mask_deg)
    used = []
    cur = {}        # prn -> arc id
    prev_set = set()
    arcs = []       # dict(prn, start, end, n)
    for ep in eps:
        if t0 is not None and ep['t'] < t0:
            continue
        if t1 is not None and ep['t'] >= t1:
            continue
        rows = []
        this_set = set()
        for prn, rec in ep['sats'].items():
            if rec['el'] < mask:
                continue
            if any(f not in rec for f in freqs):
                continue
            brk = prn not in prev_set
            brk = brk or any(rec.get(f + 'lli', False) for f in freqs)
            brk = brk or any(rec.get(f + 'slip', False) for f in freqs)
            if brk or prn not in cur:
                cur[prn] = len(arcs)
                arcs.append(dict(prn=prn, start=ep['t'], end=ep['t'], n=0,
                                 reason=('start' if prn not in prev_set else
                                         'lli' if any(rec.get(f + 'lli', False) for f in freqs)
                                         else 'slip')))
            a = cur[prn]
            arcs[a]['end'] = ep['t']
            arcs[a]['n'] += 1
            rows.append((prn, rec, a))
            this_set.add(prn)
        prev_set = this_set
        if len(rows) >= 2:
            used.append((ep['t'], rows))
        else:
            prev_set = set()  # an epoch with <2 sats breaks everything
    return used, arcs


def choose_datum(used, arcs):
    """Datum arc: within each connected set of arcs, the arc that is the epoch's highest
    satellite most often (ties: longer arc)."""
    parent = list(range(len(arcs)))
    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a
    highcount = [0] * len(arcs)
    for t, rows in used:
        a0 = rows[0][2]
        for _, _, a in rows[1:]:
            ra, rb = find(a0), find(a)
            if ra != rb:
                parent[ra] = rb
        hi = max(rows, key=lambda r: r[1]['el'])
        highcount[hi[2]] += 1
    comps = {}
    for a in range(len(arcs)):
        if arcs[a]['n'] == 0:
            continue
        comps.setdefault(find(a), []).append(a)
    datums = set()
    for c, members in comps.items():
        datums.add(max(members, key=lambda a: (highcount[a], arcs[a]['n'])))
    return datums, highcount


# ---------------------------------------------------------------- least squares
def weight_sd(el, wmode):
    if wmode == 'equal':
        return 1.0
    s = math.sin(el)
    return 1.0 / (s * s)  # SD variance factor, sigma ~ 1/sin(el)


def lsq(used, freqs, base_xyz, x0, ambmap, wmode='elev', sigma0=0.003, n_iter=5,
        want_resid=False):
    """Batch LS on DD phase. ambmap(f, arc) -> (param_key or None, coeff, const_cycles):
    ambiguity term (cycles) = coeff * param + const.  Unknowns: dx, dy, dz + params."""
    keys = []
    for t, rows in used:
        for f in freqs:
            for _, _, a in rows:
                k = ambmap(f, a)[0]
                if k is not None and k not in keys:
                    keys.append(k)
    kidx = {k: 3 + i for i, k in enumerate(keys)}
    npar = 3 + len(keys)
    x = list(x0)
    for it in range(n_iter):
        N = [[0.0] * npar for _ in range(npar)]
        b = [0.0] * npar
        vtpv = 0.0
        nobs = 0
        for t, rows in used:
            ref = max(range(len(rows)), key=lambda i: rows[i][1]['el'])
            # geometry per satellite
            geo = []
            for prn, rec, a in rows:
                rb = math.dist(rec['xs_b'], base_xyz)
                rr = math.dist(rec['xs_r'], x)
                u = [(x[k] - rec['xs_r'][k]) / rr for k in range(3)]  # d rr / d x
                geo.append((rr - rb, u, weight_sd(rec['el'], wmode) * sigma0 ** 2))
            for f in freqs:
                lam = LAM[f]
                # SD reduced obs and ambiguity parts
                sd = []
                for i, (prn, rec, a) in enumerate(rows):
                    pb, pr = rec[f]
                    key, cf, const = ambmap(f, a)
                    y = (pr - pb) - geo[i][0] - lam * const
                    sd.append((y, geo[i][1], key, cf))
                # DD rows vs ref
                others = [i for i in range(len(rows)) if i != ref]
                m = len(others)
                if m == 0:
                    continue
                # local params
                loc = [0, 1, 2]
                for i in range(len(rows)):
                    key = sd[i][2]
                    if key is not None and kidx[key] not in loc:
                        loc.append(kidx[key])
                lpos = {g: j for j, g in enumerate(loc)}
                nl = len(loc)
                Arows, yv = [], []
                yr, ur, kr, cr = sd[ref]
                for i in others:
                    yi, ui, ki, ci = sd[i]
                    row = [0.0] * nl
                    for k in range(3):
                        row[k] = ui[k] - ur[k]
                    if ki is not None:
                        row[lpos[kidx[ki]]] += lam * ci
                    if kr is not None:
                        row[lpos[kidx[kr]]] -= lam * cr
                    Arows.append(row)
                    yv.append(yi - yr)
                # weight: C = diag(d) + s 11^T  -> W = diag(1/d) - s (1/d)(1/d)^T / (1 + s sum 1/d)
                d = [geo[i][2] for i in others]
                s = geo[ref][2]
                inv = [1.0 / v for v in d]
                den = 1.0 + s * sum(inv)
                # W A and W y
                WA = []
                Wy = []
                sA = [sum(inv[r] * Arows[r][c] for r in range(m)) for c in range(nl)]
                sy = sum(inv[r] * yv[r] for r in range(m))
                for r in range(m):
                    WA.append([inv[r] * Arows[r][c] - s * inv[r] * sA[c] / den for c in range(nl)])
                    Wy.append(inv[r] * yv[r] - s * inv[r] * sy / den)
                for c1 in range(nl):
                    g1 = loc[c1]
                    b[g1] += sum(WA[r][c1] * yv[r] for r in range(m))
                    for c2 in range(nl):
                        N[g1][loc[c2]] += sum(WA[r][c1] * Arows[r][c2] for r in range(m))
                vtpv += sum(Wy[r] * yv[r] for r in range(m))
                nobs += m
        sol, Ninv = cholesky_solve_inv(N, b)
        dx = sol[:3]
        x = [x[k] + dx[k] for k in range(3)]
        amb = {k: sol[kidx[k]] for k in keys}
        if max(abs(v) for v in dx) < 1e-7 and it > 0:
            break
    # post-fit residuals (DD, highest-satellite reference) and vTPv
    res = {f: [] for f in freqs}
    vtpv = 0.0
    nobs = 0
    per_arc = {}
    for t, rows in used:
        ref = max(range(len(rows)), key=lambda i: rows[i][1]['el'])
        for f in freqs:
            lam = LAM[f]
            v = []
            for i, (prn, rec, a) in enumerate(rows):
                pb, pr = rec[f]
                key, cf, const = ambmap(f, a)
                ambc = const + (cf * amb[key] if key is not None else 0.0)
                rb = math.dist(rec['xs_b'], base_xyz)
                rr = math.dist(rec['xs_r'], x)
                v.append((pr - pb) - (rr - rb) - lam * ambc)
            others = [i for i in range(len(rows)) if i != ref]
            d = [weight_sd(rows[i][1]['el'], wmode) * sigma0 ** 2 for i in others]
            s = weight_sd(rows[ref][1]['el'], wmode) * sigma0 ** 2
            yv = [v[i] - v[ref] for i in others]
            inv = [1.0 / q for q in d]
            sy = sum(inv[r] * yv[r] for r in range(len(yv)))
            den = 1.0 + s * sum(inv)
            vtpv += sum(inv[r] * yv[r] * yv[r] for r in range(len(yv))) - s * sy * sy / den
            nobs += len(yv)
            for r, i in enumerate(others):
                res[f].append(yv[r])
                if want_resid:
                    per_arc.setdefault((f, rows[i][2]), []).append((t, yv[r], rows[ref][0]))
    npar = 3 + len(keys)
    s0 = math.sqrt(vtpv / max(nobs - npar, 1))
    Qx = [[Ninv[i][j] * s0 ** 2 for j in range(3)] for i in range(3)]
    return dict(x=x, amb=amb, keys=keys, kidx=kidx, Ninv=Ninv, res=res, vtpv=vtpv,
                nobs=nobs, npar=npar, s0=s0, Qx=Qx, per_arc=per_arc)


def rms(v):
    return math.sqrt(sum(a * a for a in v) / len(v)) if v else float('nan')


def frac_dist(v):
    return abs(v - round(v))


# ---------------------------------------------------------------- solution driver
def solve_case(eps, base_xyz, x0, R, mask, freqs, t0=None, t1=None, wmode='elev',
               label='', verbose=True, out=print):
    used, arcs = build_used(eps, mask, freqs, t0, t1)
    datums, highcount = choose_datum(used, arcs)
    sats = sorted({prn for _, rows in used for prn, _, _ in rows})
    nep = len(used)

    def float_map(f, a):
        if a in datums:
            return (None, 0.0, 0.0)
        return ((f, a), 1.0, 0.0)

    fl = lsq(used, freqs, base_xyz, x0, float_map, wmode)
    amb_arcs = [a for a in range(len(arcs)) if arcs[a]['n'] > 0 and a not in datums]

    # ---------------- ambiguity fixing
    info = []
    method = ''
    Ninv = fl['Ninv']
    kidx = fl['kidx']
    if 'L2' in freqs:
        wl = {}
        for a in amb_arcs:
            n1, n2 = fl['amb'][('L1', a)], fl['amb'][('L2', a)]
            i1, i2 = kidx[('L1', a)], kidx[('L2', a)]
            sdv = math.sqrt(max(Ninv[i1][i1] + Ninv[i2][i2] - 2 * Ninv[i1][i2], 0)) * fl['s0']
            wl[a] = (n1 - n2, sdv)
        wl_int = {a: round(v[0]) for a, v in wl.items()}

        def wl_map(f, a):
            if a in datums:
                return (None, 0.0, 0.0)
            if f == 'L1':
                return (('L1', a), 1.0, 0.0)
            return (('L1', a), 1.0, -wl_int[a])     # N2 = N1 - NWL
        wls = lsq(used, freqs, base_xyz, fl['x'], wl_map, wmode)
        n1_int = {a: round(wls['amb'][('L1', a)]) for a in amb_arcs}
        direct = {a: (round(fl['amb'][('L1', a)]), round(fl['amb'][('L2', a)])) for a in amb_arcs}
        agree = all(direct[a][0] == n1_int[a] and direct[a][0] - direct[a][1] == wl_int[a]
                    for a in amb_arcs)
        maxd = max([frac_dist(fl['amb'][(f, a)]) for a in amb_arcs for f in ('L1', 'L2')] or [0])
        method = 'WL rounding then L1 (WL held); direct rounding %s (max |float-int| = %.3f cyc)' % (
            'agrees' if agree else 'DISAGREES', maxd)

        def fix_map(f, a):
            if a in datums:
                return (None, 0.0, 0.0)
            if f == 'L1':
                return (None, 0.0, n1_int[a])
            return (None, 0.0, n1_int[a] - wl_int[a])
        for a in amb_arcs:
            info.append((a, fl['amb'][('L1', a)], fl['amb'][('L2', a)], wl[a][0], wl[a][1],
                         wls['amb'][('L1', a)], n1_int[a], n1_int[a] - wl_int[a]))
    else:
        n1_int = {a: round(fl['amb'][('L1', a)]) for a in amb_arcs}
        maxd = max([frac_dist(fl['amb'][('L1', a)]) for a in amb_arcs] or [0])
        method = 'L1 rounding (max |float-int| = %.3f cyc)' % maxd

        def fix_map(f, a):
            if a in datums:
                return (None, 0.0, 0.0)
            return (None, 0.0, n1_int[a])
        for a in amb_arcs:
            info.append((a, fl['amb'][('L1', a)], None, None, None, None, n1_int[a], None))

    fx = lsq(used, freqs, base_xyz, fl['x'], fix_map, wmode, want_resid=True)

    # ---------------- simple validation: ambiguity-domain quadratic form for the chosen
    # integer vector vs. the best single +-1 alternative (float covariance, scaled)
    # computed via the conditional update using the float normal-matrix inverse.
    ratio = None
    try:
        keys = [k for k in fl['keys']]
        idx = [kidx[k] for k in keys]
        Qa = [[Ninv[i][j] for j in idx] for i in idx]
        # invert Qa
        Qa_inv = cholesky_solve_inv(Qa, [0.0] * len(idx))[1]
        fixed_vec = []
        for (f, a) in keys:
            if f == 'L1':
                fixed_vec.append(n1_int[a])
            else:
                fixed_vec.append(n1_int[a] - wl_int[a])
        fvec = [fl['amb'][k] for k in keys]
        def omega(cand):
            d = [fvec[i] - cand[i] for i in range(len(cand))]
            return sum(d[i] * sum(Qa_inv[i][j] * d[j] for j in range(len(d))) for i in range(len(d)))
        om0 = omega(fixed_vec)
        best_alt = None
        for i in range(len(keys)):
            for dd in (-1, 1):
                cand = list(fixed_vec)
                cand[i] += dd
                o = omega(cand)
                if best_alt is None or o < best_alt:
                    best_alt = o
        ratio = (best_alt / om0) if om0 > 0 else float('inf')
    except Exception as ex:  # pragma: no cover
        ratio = None

    Rm = R
    def enu(xyz):
        return mat_vec(Rm, [xyz[k] - base_xyz[k] for k in range(3)])
    e_fl, e_fx = enu(fl['x']), enu(fx['x'])
    def sd_enu(Qx):
        Q = [[sum(Rm[i][k] * Qx[k][l] * Rm[j][l] for k in range(3) for l in range(3))
              for j in range(3)] for i in range(3)]
        return [math.sqrt(Q[i][i]) for i in range(3)]
    res = dict(label=label, nep=nep, sats=sats, narcs=len([a for a in arcs if a['n'] > 0]),
               arcs=arcs, datums=datums, float_enu=e_fl, fixed_enu=e_fx,
               float_sd=sd_enu(fl['Qx']), fixed_sd=sd_enu(fx['Qx']),
               rms_float={f: rms(fl['res'][f]) * 1000 for f in freqs},
               rms_fixed={f: rms(fx['res'][f]) * 1000 for f in freqs},
               rms_float_all=rms(sum((fl['res'][f] for f in freqs), [])) * 1000,
               rms_fixed_all=rms(sum((fx['res'][f] for f in freqs), [])) * 1000,
               info=info, method=method, ratio=ratio, fx=fx, fl=fl, used=used,
               t0=used[0][0] if used else None, t1=used[-1][0] if used else None)
    if verbose:
        report(res, freqs, out)
    return res


def hms(t):
    s = t % 86400.0
    return '%02d:%02d:%02d' % (int(s // 3600), int(s % 3600 // 60), int(round(s % 60)) % 60)


def report(r, freqs, out=print):
    out('=== %s ===' % r['label'])
    out('epochs used: %d (%s - %s GPST), satellites: %d (%s), arcs: %d, datum arc(s): %s'
        % (r['nep'], hms(r['t0']), hms(r['t1']), len(r['sats']),
           ' '.join('G%02d' % p for p in r['sats']), r['narcs'],
           ', '.join('G%02d[%s-%s]' % (r['arcs'][a]['prn'], hms(r['arcs'][a]['start']),
                                       hms(r['arcs'][a]['end'])) for a in sorted(r['datums']))))
    ns = [len(rows) for _, rows in r['used']]
    out('DD phase observations: %s; satellites per epoch %d-%d (mean %.1f)' % (
        ', '.join('%s %d' % (f, len(r['fx']['res'][f])) for f in freqs), min(ns), max(ns), sum(ns) / len(ns)))
    out('arcs:')
    for a, arc in enumerate(r['arcs']):
        if arc['n'] == 0:
            continue
        out('  arc %2d G%02d %s-%s n=%4d  begins on: %s%s' % (
            a, arc['prn'], hms(arc['start']), hms(arc['end']), arc['n'], arc['reason'],
            '  (datum)' if a in r['datums'] else ''))
    if 'L2' in freqs:
        out('float DD ambiguities (cycles, vs datum arc) and fixing:')
        out('  arc  sat    N1 float   |d|    N2 float   |d|    WL float sd(WL) |d|   '
            'N1|WL held  |d|     N1 fix   N2 fix')
        for a, n1, n2, w, wsd, n1w, i1, i2 in r['info']:
            out('  %3d  G%02d %11.3f %5.3f %11.3f %5.3f %9.3f %6.4f %5.3f %11.3f %5.3f %9d %8d' % (
                a, r['arcs'][a]['prn'], n1, frac_dist(n1), n2, frac_dist(n2), w, wsd,
                frac_dist(w), n1w, frac_dist(n1w), i1, i2))
    else:
        out('float DD ambiguities (cycles, vs datum arc) and fixing:')
        for a, n1, _, _, _, _, i1, _ in r['info']:
            out('  %3d  G%02d N1 float %11.3f |d| %5.3f  fix %d' % (a, r['arcs'][a]['prn'], n1,
                                                                  frac_dist(n1), i1))
    out('fixing: %s; ambiguity quadratic-form ratio (best single +-1 alternative / chosen): %s'
        % (r['method'], ('%.1f' % r['ratio']) if r['ratio'] is not None else 'n/a'))
    out('FLOAT  E %+9.4f N %+9.4f U %+9.4f m  (formal sd %.4f %.4f %.4f)  DD RMS %s all %.2f mm'
        % (*r['float_enu'], *r['float_sd'],
           ' '.join('%s %.2f' % (f, r['rms_float'][f]) for f in freqs), r['rms_float_all']))
    out('FIXED  E %+9.4f N %+9.4f U %+9.4f m  (formal sd %.4f %.4f %.4f)  DD RMS %s all %.2f mm'
        % (*r['fixed_enu'], *r['fixed_sd'],
           ' '.join('%s %.2f' % (f, r['rms_fixed'][f]) for f in freqs), r['rms_fixed_all']))
    fe = r['fixed_enu']
    out('fixed baseline length %.4f m' % math.sqrt(sum(v * v for v in fe)))
    out('')


def extra_checks(eps, base_xyz, R, main, wmode):
    """Robustness diagnostics: 5-min windows with the session integers held, every single
    +-1 change of the chosen integers, equal-weight variant, receiver clocks, and the
    published N2 coordinate in the same ENU frame."""
    used, datums = main['used'], main['datums']
    n1 = {i[0]: i[6] for i in main['info']}
    n2 = {i[0]: i[7] for i in main['info']}
    def mk(a1, a2):
        def m(f, a):
            if a in datums:
                return (None, 0.0, 0.0)
            return (None, 0.0, a1[a] if f == 'L1' else a2[a])
        return m
    def enu(x):
        return mat_vec(R, [x[k] - base_xyz[k] for k in range(3)])
    x = main['fx']['x']
    print('=== extra checks ===')
    print('5-min windows, L1+L2, mask 15, integers of the whole-session fix held:')
    t0 = used[0][0]
    k = 0
    while True:
        sub = [u for u in used if t0 + 300 * k <= u[0] < t0 + 300 * (k + 1)]
        if not sub:
            break
        s = lsq(sub, ('L1', 'L2'), base_xyz, x, mk(n1, n2), wmode)
        print('  %s-%s n=%4d  E %+.4f N %+.4f U %+.4f  DD RMS %.2f mm' % (
            hms(sub[0][0]), hms(sub[-1][0]), len(sub), *enu(s['x']),
            1000 * rms(s['res']['L1'] + s['res']['L2'])))
        k += 1
    base = lsq(used, ('L1', 'L2'), base_xyz, x, mk(n1, n2), wmode)
    brms = 1000 * rms(base['res']['L1'] + base['res']['L2'])
    best = None
    for a in n1:
        for kind in ('N1&N2', 'N1', 'N2'):
            for dd in (-1, 1):
                a1, a2 = dict(n1), dict(n2)
                if kind != 'N2':
                    a1[a] += dd
                if kind != 'N1':
                    a2[a] += dd
                s = lsq(used, ('L1', 'L2'), base_xyz, x, mk(a1, a2), wmode)
                r = 1000 * rms(s['res']['L1'] + s['res']['L2'])
                if best is None or r < best[0]:
                    best = (r, main['arcs'][a]['prn'], kind, dd, enu(s['x']))
    print('integer check: chosen set DD RMS %.2f mm; best of all %d single +-1 changes '
          '(N1, N2 or both, any arc): G%02d %s %+d -> DD RMS %.2f mm, ENU %+.4f %+.4f %+.4f'
          % (brms, 6 * len(n1), best[1], best[2], best[3], best[0], *best[4]))
    other = 'equal' if wmode == 'elev' else 'elev'
    for m in (15.0, 10.0, 20.0):
        r = solve_case(eps, base_xyz, x, R, m, ('L1', 'L2'), wmode=other, verbose=False)
        print('weighting "%s", mask %2.0f: float E %+.4f N %+.4f U %+.4f | fixed E %+.4f N %+.4f U %+.4f'
              % (other, m, *r['float_enu'], *r['fixed_enu']))
    pub = (-1641897.9362, -3664875.4882, 4939969.4461)
    print('published N2 (README ECEF) in the same frame: E %+.4f N %+.4f U %+.4f'
          % tuple(enu(pub)))
    fe = main['fixed_enu']
    pe = enu(pub)
    print('fixed minus published: dE %+.4f dN %+.4f dU %+.4f m' % tuple(fe[i] - pe[i] for i in range(3)))
    print('')


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--base', default=BASE_OBS)
    ap.add_argument('--rover', default=ROV_OBS)
    ap.add_argument('--nav', default=NAV)
    ap.add_argument('--weight', default='elev', choices=['elev', 'equal'])
    ap.add_argument('--no-slip-test', action='store_true')
    ap.add_argument('--quick', action='store_true', help='main solution only')
    args = ap.parse_args()

    base_xyz = N1_XYZ
    R = enu_matrix(N1_LAT, N1_LON)
    ephs = read_nav(args.nav)
    beps, btypes, bh = read_obs(args.base)
    reps, rtypes, rh = read_obs(args.rover)
    print('base  %s: %d epochs, types %s, header dH %.4f' % (args.base, len(beps), btypes, bh['dhen'][0]))
    print('rover %s: %d epochs, types %s, header dH %.4f' % (args.rover, len(reps), rtypes, rh['dhen'][0]))
    # a-priori rover: base + header approx difference
    x0 = [base_xyz[k] + rh['approx'][k] - bh['approx'][k] for k in range(3)]
    eps = preprocess(beps, reps, ephs, base_xyz, x0, R)
    print('common epochs: %d (%s - %s GPST); max |t_base - t_rover| = %.4f s' % (
        len(eps), hms(eps[0]['t']), hms(eps[-1]['t']),
        max(abs(e['t'] - e['trov']) for e in eps)))
    clk = []
    for e in (eps[0], eps[-1]):
        cb, cr = [], []
        for prn, r in e['sats'].items():
            eph = select_eph(ephs, prn, e['t'])
            cb.append(r['Pb'] - math.dist(r['xs_b'], base_xyz) + C * sat_at_receiver(eph, e['t'], r['Pb'], base_xyz)[1])
            cr.append(r['Pr'] - math.dist(r['xs_r'], x0) + C * sat_at_receiver(eph, e['trov'], r['Pr'], x0)[1])
        clk.append((sorted(cb)[len(cb) // 2] / C * 1e3, sorted(cr)[len(cr) // 2] / C * 1e3))
    print('receiver clock offsets from pseudoranges (ms): base %.3f -> %.3f, rover %.3f -> %.3f '
          '(handled by pseudorange-based emission times)' % (clk[0][0], clk[1][0], clk[0][1], clk[1][1]))
    nl = {f: sum(1 for e in eps for r in e['sats'].values() if r.get(f + 'lli')) for f in ('L1', 'L2')}
    print('LLI bit-0 flags on common observations (either receiver): L1 %d, L2 %d' % (nl['L1'], nl['L2']))
    if not args.no_slip_test:
        ns = detect_slips(eps, base_xyz, x0)
        print('independent slip test flags (|dSD - median| > 5 cm): L1 %d, L2 %d' % (ns['L1'], ns['L2']))
        for k, e in enumerate(eps):
            for prn, r in e['sats'].items():
                if r.get('L1slip') or r.get('L2slip'):
                    print('   slip flagged %s G%02d L1 %s L2 %s el %.1f lli L1 %s L2 %s' % (
                        hms(e['t']), prn, bool(r.get('L1slip')), bool(r.get('L2slip')),
                        math.degrees(r['el']), r.get('L1lli'), r.get('L2lli')))
    print('')

    results = {}
    results['main'] = solve_case(eps, base_xyz, x0, R, 15.0, ('L1', 'L2'), wmode=args.weight,
                                 label='L1+L2, mask 15 deg, whole session')
    if args.quick:
        return
    results['l1'] = solve_case(eps, base_xyz, x0, R, 15.0, ('L1',), wmode=args.weight,
                               label='L1 only, mask 15 deg, whole session')
    used = results['main']['used']
    tmid = 0.5 * (used[0][0] + used[-1][0])
    results['h1'] = solve_case(eps, base_xyz, x0, R, 15.0, ('L1', 'L2'), t1=tmid, wmode=args.weight,
                               label='L1+L2, mask 15 deg, first half')
    results['h2'] = solve_case(eps, base_xyz, x0, R, 15.0, ('L1', 'L2'), t0=tmid, wmode=args.weight,
                               label='L1+L2, mask 15 deg, second half')
    results['m10'] = solve_case(eps, base_xyz, x0, R, 10.0, ('L1', 'L2'), wmode=args.weight,
                                label='L1+L2, mask 10 deg, whole session')
    results['m20'] = solve_case(eps, base_xyz, x0, R, 20.0, ('L1', 'L2'), wmode=args.weight,
                                label='L1+L2, mask 20 deg, whole session')

    print('SUMMARY (rover - N1 in N1 local ENU, metres; DD phase post-fit RMS in mm)')
    print('%-38s %5s %4s %9s %9s %9s %8s %8s' % ('case', 'ep', 'sat', 'E', 'N', 'U', 'RMSfl', 'RMSfx'))
    for k, lab in (('main', 'L1+L2 15deg FLOAT'), ('main', 'L1+L2 15deg FIXED'),
                   ('l1', 'L1-only 15deg FIXED'), ('h1', 'first half FIXED'),
                   ('h2', 'second half FIXED'), ('m10', 'mask 10 FIXED'), ('m20', 'mask 20 FIXED')):
        r = results[k]
        v = r['float_enu'] if 'FLOAT' in lab else r['fixed_enu']
        print('%-38s %5d %4d %+9.4f %+9.4f %+9.4f %8.2f %8.2f' % (
            lab, r['nep'], len(r['sats']), v[0], v[1], v[2], r['rms_float_all'], r['rms_fixed_all']))
    print('')
    extra_checks(eps, base_xyz, R, results['main'], args.weight)


if __name__ == '__main__':
    main()
