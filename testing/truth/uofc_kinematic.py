#!/usr/bin/env python3
"""
uofc_kinematic.py - independent kinematic double-difference solution of a short UofC
baseline: one rover position per epoch, integer ambiguities from the whole file.

Plain Python 3, no third-party packages, no code shared with the suite: the RINEX 2.11
reading, the broadcast orbits and the epoch pairing are those of uofc_baseline.py, the tag
rounding, the troposphere, the antenna model and the bootstrapping of the integers those of
uofc2008_static.py beside it; this file adds the kinematic batch and the slip tests of a
moving antenna.

Cases (--case)
  krvr   the rover pole KRVR against the tripod KREF, 2008-01-20, 5 s, 13-19 m
         (relative/uofc_2008-020_nw1-kref-krvr_5s); KREF at its independent static
         position (uofc2008_static.py, the "KREF XYZ" line held here as KREF_XYZ)
  uofc   the pillar antenna nw2 against nw1, 2007-11-20, 1 Hz, 3 m
         (relative/uofc_2007-324_nw1-nw2_1Hz): the rover stands still, so every epoch's
         position checks the method against the static solution of uofc_baseline.py

--from / --to HH:MM:SS keep only the epochs of that span (GPS time of day): what the data
of a stretch alone tell of the integers. --l1only, --mask and --snr give the data a job
with those settings has: L1 and C1 alone (the L1 integers bootstrapped from the float
batch, no wide lane, arcs broken only at losses of lock and residuals), another elevation
mask, and a frequency's phase and code dropped where its signal strength is below the
mask at either receiver.

Model
  * every epoch tag rounded to the whole second (the 2008 receivers tag their epochs a
    millisecond or two off it; the measurements belong to the whole second)
  * satellites at each receiver's own emission time, troposphere (Saastamoinen, standard
    atmosphere) and the ANTEX antenna model at both receivers (the TRMR8_GNSS NONE entry),
    no ionosphere (baselines of metres)
  * L1 and L2 phases and the C1 and P2 codes as between-receiver single differences,
    double differences against the highest satellite of the epoch with full covariance;
    phase 3 mm and code 0.3 m per single difference, both over sin(elevation);
    elevation mask 15 degrees at the base
  * unknowns: the rover position of every epoch (3 per epoch) and one ambiguity per arc and
    frequency (one datum arc per connected set of arcs, so each is a double-difference
    integer); the epoch positions are eliminated epoch by epoch from the normal equations,
    the ambiguities solved whole, the positions then recovered; the geometry relinearised
    until the positions settle
  * arcs break at a loss-of-lock flag at either receiver, a gap of the satellite, a jump of
    the epoch-to-epoch single-difference geometry-free phase (lambda1 L1 - lambda2 L2, no
    geometry, no clock: 3 cm after the across-satellite median is removed) or of the
    Melbourne-Wuebbena wide lane (4 cycles), or a post-fit residual of a phase beyond 5 cm
  * integers: wide lanes by bootstrapping (fixed within 0.25 cycle of an integer with sd
    below 0.15 cycle), a second batch with them held, then L1 the same way (0.2 cycle, sd
    below 0.1 cycle); the epochs whose every arc is fixed are solved again, each from its
    own double-difference phases alone, with the integers held

Output: the epochs, arcs and integers; the phase residual RMS of the fixed epochs; then one
line per epoch, "EPOCH tow dx dy dz nsat rms_mm fixed": GPS time of week of the whole second,
the rover minus the base position (ECEF, m) of that epoch, the satellites used, the RMS of
its double-difference phase residuals (mm) and 1 when all its integers are fixed. For the
uofc case also the mean of the fixed epochs in N1's east, north and up.
"""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from uofc_baseline import (C, LAM, choose_datum, cholesky_solve_inv, elev_azi, enu_matrix, mat_vec,  # noqa: E402
                           preprocess, read_obs, rms)
from uofc2008_static import bootstrap, correct_phases, merged_nav, read_antex, rounded  # noqa: E402

DATA = os.environ.get('VEXAL_TEST_DATA') or os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                                         '..', 'shared', 'data')
ANTEX = os.path.join(DATA, 'precise', 'antex', 'igs05_1627_I05.ATX')
ANTENNA = 'TRMR8_GNSS      NONE'
KREF_XYZ = (-1641683.2894, -3663549.3177, 4940986.7750)   # uofc2008_static.py, "KREF XYZ"
N1_XYZ = (-1641900.6530563, -3664874.2919496, 4939969.4717936)
N1_LAT, N1_LON = 51.079428128, -114.132860964

MASK = 15.0                      # degrees
SIG_PHASE, SIG_CODE = 0.003, 0.3  # m per single difference at the zenith
GF_JUMP = 0.03                   # m
MW_JUMP = 4.0                    # wide-lane cycles
RES_MAX = 0.05                   # m, post-fit phase residual that breaks an arc
WL_MAX_FRAC, WL_MAX_SD = 0.25, 0.15
L1_MAX_FRAC, L1_MAX_SD = 0.20, 0.10
FREQS = ('L1', 'L2')
CODES = ('C1', 'P2')
LAM_WL = C / (154 * 10.23e6 - 120 * 10.23e6)


def hms(t):
    s = int(round(t)) % 86400
    return '%02d:%02d:%02d' % (s // 3600, s % 3600 // 60, s % 60)


def case_files(case):
    if case == 'krvr':
        d = os.path.join(DATA, 'relative', 'uofc_2008-020_nw1-kref-krvr_5s')
        return (os.path.join(d, 'KREF0200.08o'), os.path.join(d, 'KRVR0200.08o'),
                [os.path.join(d, n) for n in ('KREF0200.08n', 'KRVR0200.08n', 'NW1_0200.08n')], KREF_XYZ, 0.0)
    d = os.path.join(DATA, 'relative', 'uofc_2007-324_nw1-nw2_1Hz')
    return (os.path.join(d, 'nw1_3240.07o'), os.path.join(d, 'nw2_3240.07o'),
            [os.path.join(d, 'nw1_3240.07n'), os.path.join(d, 'nw2_3240.07n')], N1_XYZ, None)


def read_codes(path):
    """{rounded time: {prn: (C1, P2)}} of an observation file (codes as written)."""
    eps, _, _ = read_obs(path)
    out = {}
    for t, _, data in rounded(eps):
        out[t] = {prn: (o['C1'][0] if 'C1' in o else None, o['P2'][0] if 'P2' in o else None)
                  for prn, o in data.items()}
    return out


# ---------------------------------------------------------------- arcs
def geometry_free(rec):
    return (rec['L1'][1] - rec['L1'][0]) - (rec['L2'][1] - rec['L2'][0])


def wide_lane(rec, codes):
    """Melbourne-Wuebbena single difference (wide-lane cycles), None without both codes."""
    cb, cr = codes
    if None in cb or None in cr:
        return None
    f1, f2 = C / LAM['L1'], C / LAM['L2']
    lw = (f1 * (rec['L1'][1] - rec['L1'][0]) - f2 * (rec['L2'][1] - rec['L2'][0])) / (f1 - f2)
    pn = (f1 * (cr[0] - cb[0]) + f2 * (cr[1] - cb[1])) / (f1 + f2)
    return (lw - pn) / LAM_WL


def median(v):
    v = sorted(v)
    n = len(v)
    return v[n // 2] if n % 2 else 0.5 * (v[n // 2 - 1] + v[n // 2])


def mark_slips(eps, bcodes, rcodes):
    """Slip flags from the geometry-free and wide-lane jumps between consecutive epochs."""
    n = 0
    for k, ep in enumerate(eps):
        for rec in ep['sats'].values():
            rec['codes'] = (bcodes.get(ep['t'], {}).get(rec['prn'], (None, None)),
                            rcodes.get(ep['t'], {}).get(rec['prn'], (None, None)))
        if k == 0 or 'L2' not in FREQS:
            continue
        p, c = eps[k - 1]['sats'], ep['sats']
        common = [s for s in set(p) & set(c) if all(f in p[s] and f in c[s] for f in FREQS)]
        if len(common) < 3:
            continue
        dgf = {s: geometry_free(c[s]) - geometry_free(p[s]) for s in common}
        mg = median(dgf.values())
        dmw = {}
        for s in common:
            a, b = wide_lane(c[s], c[s]['codes']), wide_lane(p[s], p[s]['codes'])
            if a is not None and b is not None:
                dmw[s] = a - b
        mw = median(dmw.values()) if len(dmw) >= 3 else 0.0
        for s in common:
            if abs(dgf[s] - mg) > GF_JUMP or (s in dmw and len(dmw) >= 3 and abs(dmw[s] - mw) > MW_JUMP):
                c[s]['slip'] = True
                n += 1
    return n


def build_arcs(eps, mask, breaks):
    """Epochs as (t, [(prn, rec, arc)]) with at least 4 satellites, and the arcs."""
    used, arcs, cur, prev = [], [], {}, set()
    for ep in eps:
        rows = []
        now = set()
        for prn, rec in sorted(ep['sats'].items()):
            if rec['el'] < mask or any(f not in rec for f in FREQS):
                continue
            brk = prn not in prev or rec.get('L1lli') or rec.get('L2lli') or rec.get('slip') or \
                (ep['t'], prn) in breaks
            if brk or prn not in cur:
                cur[prn] = len(arcs)
                arcs.append(dict(prn=prn, start=ep['t'], end=ep['t'], n=0))
            a = cur[prn]
            arcs[a]['end'] = ep['t']
            arcs[a]['n'] += 1
            rows.append((prn, rec, a))
            now.add(prn)
        if len(rows) >= 4:
            used.append((ep['t'], rows))
            prev = now
        else:
            prev = set()
    return used, arcs


# ---------------------------------------------------------------- linear algebra
def solve_small(N, b):
    """x = N^-1 b and N^-1 for a small symmetric positive definite N."""
    return cholesky_solve_inv(N, b)


def dd_rows(t, rows, x, base, amb, with_codes):
    """Double-difference rows of one epoch at rover position x: list of (y, a_pos, {key:
    coefficient}, variance group) and the DD covariance blocks. amb(f, arc) -> (key or None,
    constant cycles)."""
    ref = max(range(len(rows)), key=lambda i: rows[i][1]['el'])
    geo = []
    for prn, rec, a in rows:
        rb = math.dist(rec['xs_b'], base)
        rr = math.dist(rec['xs_r'], x)
        geo.append((rr - rb, [(x[k] - rec['xs_r'][k]) / rr for k in range(3)], 1.0 / math.sin(rec['el']) ** 2))
    blocks = []
    kinds = [(f, True) for f in FREQS] + ([(c, False) for c in CODES] if with_codes else [])
    for f, phase in kinds:
        sd = []
        for i, (prn, rec, a) in enumerate(rows):
            if phase:
                pb, pr = rec[f]
                key, const = amb(f, a)
                sd.append(((pr - pb) - geo[i][0] - LAM[f] * const, key))
            else:
                cb, cr = rec['codes']
                k = CODES.index(f)
                sd.append(None if cb[k] is None or cr[k] is None else ((cr[k] - cb[k]) - geo[i][0], None))
        if sd[ref] is None:
            continue
        sig = SIG_PHASE if phase else SIG_CODE
        others = [i for i in range(len(rows)) if i != ref and sd[i] is not None]
        if not others:
            continue
        ys, As, Ks = [], [], []
        for i in others:
            ys.append(sd[i][0] - sd[ref][0])
            As.append([geo[i][1][k] - geo[ref][1][k] for k in range(3)])
            kc = {}
            if phase:
                if sd[i][1] is not None:
                    kc[sd[i][1]] = kc.get(sd[i][1], 0.0) + LAM[f]
                if sd[ref][1] is not None:
                    kc[sd[ref][1]] = kc.get(sd[ref][1], 0.0) - LAM[f]
            Ks.append(kc)
        d = [geo[i][2] * sig * sig for i in others]
        s = geo[ref][2] * sig * sig
        blocks.append(dict(y=ys, A=As, K=Ks, d=d, s=s, phase=phase, f=f, sats=[rows[i][0] for i in others],
                           ref=rows[ref][0], arcs=[rows[i][2] for i in others], ref_arc=rows[ref][2]))
    return blocks


def weighted(block):
    """W = (diag(d) + s 11')^-1 applied to the columns of a block's rows (Sherman-Morrison)."""
    inv = [1.0 / v for v in block['d']]
    den = 1.0 + block['s'] * sum(inv)
    m = len(inv)

    def w(vec):
        sv = sum(inv[r] * vec[r] for r in range(m))
        return [inv[r] * vec[r] - block['s'] * inv[r] * sv / den for r in range(m)]
    return w


def epoch_normals(blocks, keyidx):
    """Normal equations of one epoch: Npp (3x3), Npa {g: [3]}, Naa {(g,h): v}, bp, ba, vtpv."""
    Npp = [[0.0] * 3 for _ in range(3)]
    bp = [0.0] * 3
    Npa, Naa, ba = {}, {}, {}
    vtpv = 0.0
    for bl in blocks:
        w = weighted(bl)
        m = len(bl['y'])
        cols = [[bl['A'][r][k] for r in range(m)] for k in range(3)]
        keys = sorted({keyidx[k] for kc in bl['K'] for k in kc})
        acol = {g: [0.0] * m for g in keys}
        for r in range(m):
            for k, c in bl['K'][r].items():
                acol[keyidx[k]][r] += c
        Wy = w(bl['y'])
        vtpv += sum(Wy[r] * bl['y'][r] for r in range(m))
        WA = [w(cols[k]) for k in range(3)]
        Wa = {g: w(acol[g]) for g in keys}
        for i in range(3):
            bp[i] += sum(WA[i][r] * bl['y'][r] for r in range(m))
            for j in range(3):
                Npp[i][j] += sum(WA[i][r] * cols[j][r] for r in range(m))
            for g in keys:
                Npa.setdefault(g, [0.0] * 3)[i] += sum(WA[i][r] * acol[g][r] for r in range(m))
        for g in keys:
            ba[g] = ba.get(g, 0.0) + sum(Wa[g][r] * bl['y'][r] for r in range(m))
            for h in keys:
                Naa[(g, h)] = Naa.get((g, h), 0.0) + sum(Wa[g][r] * acol[h][r] for r in range(m))
    return Npp, Npa, Naa, bp, ba, vtpv


def batch(used, base, xs, amb, keys, with_codes=True, iters=4):
    """Kinematic batch: epoch positions xs (list of 3-vectors, updated) and the ambiguities of
    `keys`; returns the ambiguities, their cofactor matrix, s0 and the epoch residuals."""
    keyidx = {k: i for i, k in enumerate(keys)}
    na = len(keys)
    sol = [0.0] * na
    Qa = [[0.0] * na for _ in range(na)]
    s0 = 1.0
    for it in range(iters):
        N = [[0.0] * na for _ in range(na)]
        b = [0.0] * na
        keep = []
        vtpv, nobs = 0.0, 0
        for (t, rows), x in zip(used, xs):
            blocks = dd_rows(t, rows, x, base, amb, with_codes)
            Npp, Npa, Naa, bp, ba, v = epoch_normals(blocks, keyidx)
            vtpv += v
            nobs += sum(len(bl['y']) for bl in blocks)
            _, Pinv = solve_small(Npp, [0.0] * 3)
            gs = sorted(Npa)
            # reduce: Naa - Nap Npp^-1 Npa, ba - Nap Npp^-1 bp
            PN = {g: mat_vec(Pinv, Npa[g]) for g in gs}
            Pb = mat_vec(Pinv, bp)
            for (g, h), v2 in Naa.items():
                N[g][h] += v2
            for g in gs:
                b[g] += ba.get(g, 0.0) - sum(Npa[g][k] * Pb[k] for k in range(3))
                for h in gs:
                    N[g][h] -= sum(Npa[g][k] * PN[h][k] for k in range(3))
            keep.append((Pinv, Pb, PN))
        if na:
            sol, Qa = solve_small(N, b)
        moved = 0.0
        for k, (Pinv, Pb, PN) in enumerate(keep):
            dx = list(Pb)
            for g, pn in PN.items():
                for i in range(3):
                    dx[i] -= pn[i] * sol[g]
            xs[k] = [xs[k][i] + dx[i] for i in range(3)]
            moved = max(moved, max(abs(v) for v in dx))
        # the ambiguities were solved as corrections to the constants of amb(): fold them in
        amb = add_corrections(amb, keys, sol)
        if moved < 1e-5:
            break
    s0 = math.sqrt(vtpv / max(nobs - na - 3 * len(used), 1))
    return amb, Qa, s0, keys


def add_corrections(amb, keys, sol):
    corr = {k: sol[i] for i, k in enumerate(keys)}

    def m(f, a):
        key, const = amb(f, a)
        return key, const + (corr.get(key, 0.0) if key is not None else 0.0)
    return m


def epoch_fit(rows, x, base, amb, t):
    """Position of one epoch from its own phases with every ambiguity held, and the RMS of
    its double-difference phase residuals."""
    for _ in range(5):
        blocks = dd_rows(t, rows, x, base, amb, False)
        Npp, _, _, bp, _, _ = epoch_normals(blocks, {})
        dx, _ = solve_small(Npp, bp)
        x = [x[i] + dx[i] for i in range(3)]
        if max(abs(v) for v in dx) < 1e-6:
            break
    blocks = dd_rows(t, rows, x, base, amb, False)
    res = [v for bl in blocks for v in bl['y']]
    worst = max(((abs(v), bl['f'], s) for bl in blocks for v, s in zip(bl['y'], bl['sats'])), default=(0, '', 0))
    return x, rms(res), worst


def code_positions(used, base, x0):
    """A first position of every epoch from its code double differences."""
    out = []
    for t, rows in used:
        x = list(x0)
        for _ in range(6):
            blocks = [bl for bl in dd_rows(t, rows, x, base, lambda f, a: (None, 0.0), True) if not bl['phase']]
            Npp, _, _, bp, _, _ = epoch_normals(blocks, {})
            dx, _ = solve_small(Npp, bp)
            x = [x[i] + dx[i] for i in range(3)]
        out.append(x)
    return out


def float_amb_start(used, arcs, datums):
    """Each arc's ambiguity (cycles) from its first epoch: (phase - code) single difference
    against the datum arc of the same epoch, so the batch starts near its solution."""
    start = {}
    for t, rows in used:
        byarc = {a: (rec, prn) for prn, rec, a in rows}
        dat = [a for a in byarc if a in datums]
        for f in FREQS:
            k = CODES.index('C1' if f == 'L1' else 'P2')
            for a, (rec, prn) in byarc.items():
                if a in datums or (f, a) in start or not dat:
                    continue
                r0 = byarc[dat[0]][0]
                cb, cr = rec['codes']
                db, dr = r0['codes']
                if None in (cb[k], cr[k], db[k], dr[k]):
                    continue
                sd = (rec[f][1] - rec[f][0]) - (cr[k] - cb[k])
                sd0 = (r0[f][1] - r0[f][0]) - (dr[k] - db[k])
                start[(f, a)] = round((sd - sd0) / LAM[f])
    return start


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--case', default='krvr', choices=['krvr', 'uofc'])
    ap.add_argument('--residuals', action='store_true',
                    help='also print the double-difference phase and code residuals of every fixed epoch ("DD" '
                         'lines: time of week, L1/L2/C1/P2, reference and satellite, their elevations, residual in '
                         'm), at the epoch\'s own position, or for the uofc case at the fixed epochs\' mean position')
    ap.add_argument('--l1only', action='store_true',
                    help='L1 phases and C1 codes alone (a single-frequency receiver): no wide lane, the L1 '
                         'integers bootstrapped from the float batch, arcs broken at losses of lock and residuals')
    ap.add_argument('--mask', type=float, default=MASK, help='elevation mask at the base (degrees)')
    ap.add_argument('--snr', type=float, default=0.0, metavar='DBHZ',
                    help='drop a frequency\'s phase and code where its signal strength (S1, S2) is below this at '
                         'either receiver')
    ap.add_argument('--from', dest='start', default=None, metavar='HH:MM:SS',
                    help='only the epochs from this GPS time of day on')
    ap.add_argument('--to', dest='end', default=None, metavar='HH:MM:SS',
                    help='only the epochs up to this GPS time of day')
    args = ap.parse_args()
    global FREQS, CODES
    if args.l1only:
        FREQS, CODES = ('L1',), ('C1',)
    base_obs, rover_obs, navs, base, height = case_files(args.case)
    for p in [base_obs, rover_obs, ANTEX] + navs:
        if not os.path.isfile(p):
            raise SystemExit('missing %s' % p)
    ephs = merged_nav([n for n in navs if os.path.isfile(n)])
    ant = read_antex(ANTEX, ANTENNA)
    beps, _, bh = read_obs(base_obs)
    reps, _, rh = read_obs(rover_obs)
    for eps_ in (beps, reps):
        for _, _, data in eps_:
            for o in data.values():
                if args.l1only:
                    for ty in ('L2', 'P2', 'S2'):
                        o.pop(ty, None)
                if args.snr > 0.0:
                    for strength, types in (('S1', ('L1', 'C1', 'P1')), ('S2', ('L2', 'P2'))):
                        if strength in o and o[strength][0] < args.snr:
                            for ty in types:
                                o.pop(ty, None)
    lat0 = math.degrees(math.atan2(base[2], math.hypot(base[0], base[1]) * (1 - 0.00669437999)))
    lon0 = math.degrees(math.atan2(base[1], base[0]))
    R = enu_matrix(lat0, lon0)
    x0 = [base[k] + rh['approx'][k] - bh['approx'][k] for k in range(3)]
    eps = preprocess(rounded(beps), rounded(reps), ephs, base, x0, R)

    def day_seconds(text):
        h, m, sec = (int(v) for v in text.split(':'))
        return h * 3600 + m * 60 + sec
    if args.start or args.end:
        lo = day_seconds(args.start) if args.start else 0
        hi = day_seconds(args.end) if args.end else 86400
        eps = [ep for ep in eps if lo <= round(ep['t']) % 86400 <= hi]
    for ep in eps:
        for prn, rec in ep['sats'].items():
            rec['prn'] = prn
    correct_phases(eps, base, x0, ant)
    nslip = mark_slips(eps, read_codes(base_obs), read_codes(rover_obs))
    breaks = set()
    for rnd in range(4):
        used, arcs = build_arcs(eps, math.radians(args.mask), breaks)
        datums, _ = choose_datum(used, arcs)
        start = float_amb_start(used, arcs, datums)
        keys = sorted({(f, a) for _, rows in used for _, _, a in rows for f in FREQS if a not in datums})
        xs = code_positions(used, base, x0)

        def amb0(f, a):
            return (None, 0.0) if a in datums else ((f, a), float(start.get((f, a), 0.0)))
        amb, Qa, s0, keys = batch(used, base, xs, amb0, keys)
        # wide lanes, then L1 with them held
        arcs_est = sorted({a for f, a in keys})
        kidx = {k: i for i, k in enumerate(keys)}
        wl_val, wl_q = {}, {}
        for a in arcs_est:
            if ('L1', a) not in kidx or ('L2', a) not in kidx:
                continue
            wl_val[a] = amb('L1', a)[1] - amb('L2', a)[1]
        for a in wl_val:
            i1, i2 = kidx[('L1', a)], kidx[('L2', a)]
            wl_q[a] = {}
            for b in wl_val:
                j1, j2 = kidx[('L1', b)], kidx[('L2', b)]
                wl_q[a][b] = s0 * s0 * (Qa[i1][j1] - Qa[i1][j2] - Qa[i2][j1] + Qa[i2][j2])
        wl = bootstrap(wl_val, wl_q, WL_MAX_FRAC, WL_MAX_SD)

        def amb_wl(f, a):
            if a in datums:
                return (None, 0.0)
            if f == 'L2' and a in wl:
                return (('L1', a), amb('L1', a)[1] - wl[a])
            return ((f, a), amb(f, a)[1])
        # one unknown per arc with a fixed wide lane: N2 follows N1
        keys_w = sorted({amb_wl(f, a)[0] for f, a in keys})
        amb_w, Qw, s0w, _ = batch(used, base, xs, amb_wl, keys_w, iters=3)
        wi = {k: i for i, k in enumerate(keys_w)}
        l1keys = [('L1', a) for a in (arcs_est if args.l1only else wl) if ('L1', a) in wi]
        n1 = bootstrap({k: amb_w(k[0], k[1])[1] for k in l1keys},
                       {k: {m: s0w * s0w * Qw[wi[k]][wi[m]] for m in l1keys} for k in l1keys},
                       L1_MAX_FRAC, L1_MAX_SD)
        n1 = {k[1]: v for k, v in n1.items()}

        def amb_fix(f, a):
            if a in datums:
                return (None, 0.0)
            if a in n1:
                return (None, float(n1[a] if f == 'L1' else n1[a] - wl[a]))
            return amb_w(f, a)
        # epoch by epoch with every integer held: residuals beyond RES_MAX break the arc
        # there and the whole solution is made again
        out = []
        new_breaks = set()
        for (t, rows), x in zip(used, xs):
            fixed = all(a in datums or a in n1 for _, _, a in rows)
            xf, r, worst = epoch_fit(rows, list(x), base, lambda f, a: (None, amb_fix(f, a)[1]), t)
            out.append((t, xf, len(rows), r, fixed, worst))
            if fixed and worst[0] > RES_MAX:
                new_breaks.add((t, worst[2]))
        if not new_breaks - breaks:
            break
        breaks |= new_breaks
    total = len([a for a in arcs if a['n']])
    print('epochs (tags rounded to the second, at least 4 satellites): %d, %d arcs, %d slip-test flags, '
          '%d breaks at residuals' % (len(used), total, nslip, len(breaks)))
    print('float batch s0 %.2f; wide lanes fixed %d of %d, L1 %d' % (s0, len(wl), len(wl_val), len(n1)))
    for a in sorted(wl_val):
        w = wl_val[a]
        k = ('L1', a)
        n1f = amb_w('L1', a)[1] if a in wl else float('nan')
        sd1 = s0w * math.sqrt(Qw[wi[k]][wi[k]]) if a in wl and k in wi else float('nan')
        print('  arc %3d G%02d %s-%s n=%4d  WL %9.3f sd %.3f %s  L1 %11.3f sd %.3f %s' % (
            a, arcs[a]['prn'], hms(arcs[a]['start']), hms(arcs[a]['end']), arcs[a]['n'], w,
            math.sqrt(max(wl_q[a][a], 0.0)), 'fix' if a in wl else '---', n1f, sd1, 'fix' if a in n1 else '---'))
    fixed_eps = [o for o in out if o[4]]
    print('epochs with every integer fixed: %d of %d; their DD phase residual RMS %.2f mm (worst epoch %.2f mm)' % (
        len(fixed_eps), len(out), 1e3 * rms([o[3] for o in fixed_eps]),
        1e3 * max([o[3] for o in fixed_eps] or [0.0])))
    for t, x, ns, r, fixed, worst in out:
        print('EPOCH %.0f %.4f %.4f %.4f %d %.2f %d' % (t % 604800.0, x[0] - base[0], x[1] - base[1], x[2] - base[2],
                                                     ns, 1e3 * r, 1 if fixed else 0))
    if args.residuals:
        fx = [o[1] for o in out if o[4]]
        xm = [sum(x[i] for x in fx) / len(fx) for i in range(3)] if fx else None
        for (t, rows), o in zip(used, out):
            if not o[4]:
                continue
            at = xm if args.case == 'uofc' else o[1]
            for bl in dd_rows(t, rows, at, base, lambda f, a: (None, amb_fix(f, a)[1]), True):
                elr = next(rec['el'] for prn, rec, _ in rows if prn == bl['ref'])
                for v, sv in zip(bl['y'], bl['sats']):
                    el = next(rec['el'] for prn, rec, _ in rows if prn == sv)
                    print('DD %.0f %s %d %d %.1f %.1f %+.4f' % (t % 604800.0, bl['f'], bl['ref'], sv,
                                                             math.degrees(elr), math.degrees(el), v))
    if args.case == 'uofc' and fixed_eps:
        enu = [mat_vec(R, [o[1][k] - base[k] for k in range(3)]) for o in fixed_eps]
        mean = [sum(e[i] for e in enu) / len(enu) for i in range(3)]
        sd = [math.sqrt(sum((e[i] - mean[i]) ** 2 for e in enu) / max(len(enu) - 1, 1)) for i in range(3)]
        print('fixed epochs, rover minus N1 in N1 ENU: mean %+.4f %+.4f %+.4f m, sd %.4f %.4f %.4f m' % (*mean, *sd))


if __name__ == '__main__':
    main()
