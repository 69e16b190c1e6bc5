#!/usr/bin/env python3
"""
rosalia_batch.py - static position of the Rosalia canopy receiver ROSA01TUW
(marker ract) against the open-sky receiver ROSR01TUW (marker rref) at its
header position, from one or more 15-minute files of 2025-01-01.

Plain Python 3, no third-party packages, no code shared with the suite (the
orbit and navigation-text code is that of rosalia_visible.py, beside it).

Model
  * observations: C1C pseudoranges and L1C carrier phases of GPS and
    Galileo, rover minus base per satellite and epoch (both receivers'
    records at the same time tag); elevation mask 15 degrees at the base
  * orbits: broadcast Keplerian ephemeris of the four rref001a*.25p files
    (each holds the records first broadcast in its quarter hour; nearest
    healthy record), at transmission time (pseudorange / c), rotated by the
    Earth's rotation during the signal's flight
  * no atmosphere (559 m baseline: the difference removes it to mm)
  * unknowns: rover position, one receiver clock difference per epoch
    (common to code and phase, eliminated epoch by epoch), one float
    ambiguity (metres) per phase arc; an arc ends at a loss-of-lock flag, a
    gap or a jump of the L1-L2 (Galileo L1-L5) geometry-free phase of more
    than 5 cm at either receiver
  * weights: code 3 m, phase 2 cm; the worst phase record of each arc with a
    residual over 4 times the RMS (and 10 cm) is dropped and the solution
    repeated until none is
  * the files together: each file's position weighted by its normal matrix
    of the position alone (ambiguities reduced out, scaled to the residuals
    met); ambiguities are not carried across file boundaries

Output: "<hhmm> x y z n <records> rms <m> sigma <sx sy sz>" per file (ECEF,
metres; formal sigmas), then "all x y z sigma ..." of the files together.
The formal sigmas (centimetres) are far too optimistic under the canopy: the
files' positions scatter by metres. Then per half file (its first or last 90
epochs alone) "<hhmm> first|second half: static <m> m, kinematic epochs <n>,
the farthest <m> m from all": the distance of that half's static float from
the files' position together, and the farthest epoch of a kinematic float
batch of the half (one position and clock per epoch, one float ambiguity
per arc): what 7.5 minutes of the canopy's data tell a float.

Usage: rosalia_batch.py [hhmm ...]     (default: 0000 0015 0030 0045)
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rosalia_visible import (A, CONST, DATA, E2, MAX_DT, gps_seconds, header_position, num,  # noqa: E402
                             read_nav, sat_pos)

C = 299792458.0
MASK = 15.0


FREQ = {'L1C': 1575.42e6, 'L2W': 1227.60e6, 'L2L': 1227.60e6, 'L5Q': 1176.45e6}
SECOND = {'G': ('L2W', 'L2L'), 'E': ('L5Q',)}


def read_obs(path, systems='GE'):
    """{t: {id: (C1C m, L1C m or None, LLI of L1C, geometry-free phase m or None)}}"""
    types = {}
    out = {}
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

    def field(row, j):
        text = row[3 + 16 * j:17 + 16 * j]
        lli = row[17 + 16 * j:18 + 16 * j]
        return num(text) if text.strip() else 0.0, int(lli) if lli.strip() else 0

    while i < len(lines):
        line = lines[i]
        if not line.startswith('>'):
            i += 1
            continue
        flag, n = int(line[31]), int(line[32:35])
        if flag > 1:
            i += 1 + n
            continue
        y, mo, d, h, mi = (int(x) for x in line[2:29].split()[:5])
        t = gps_seconds(y, mo, d, h, mi, float(line[19:29]))
        recs = {}
        for k in range(1, n + 1):
            row = lines[i + k]
            sid = row[0:3].replace(' ', '0')
            ty = types.get(sid[0])
            if sid[0] not in systems or not ty:
                continue
            pr, _ = field(row, ty.index('C1C'))
            if not pr:
                continue
            l1, lli = field(row, ty.index('L1C'))
            l1m = l1 * C / FREQ['L1C'] if l1 else None
            gf = None
            for code in SECOND[sid[0]]:
                if code in ty:
                    l2, lli2 = field(row, ty.index(code))
                    if l2 and l1m is not None:
                        gf = l1m - l2 * C / FREQ[code]
                        lli |= lli2
                        break
            recs[sid] = (pr, l1m, lli, gf)
        out[t] = recs
        i += 1 + n
    return out


def geodetic(x):
    lon = math.atan2(x[1], x[0])
    p = math.hypot(x[0], x[1])
    lat = math.atan2(x[2], p * (1 - E2))
    for _ in range(10):
        n = A / math.sqrt(1 - E2 * math.sin(lat) ** 2)
        h = p / math.cos(lat) - n
        lat = math.atan2(x[2], p * (1 - E2 * n / (n + h)))
    return lat, lon


def ephemeris(nav, sid, t):
    if sid not in nav:
        return None
    sysc = sid[0]
    cand = [(abs(t - tr), v) for tr, v in nav[sid] if v[24] == 0.0]
    if not cand:
        return None
    dt, v = min(cand, key=lambda c: c[0])
    return v if dt <= MAX_DT[sysc] else None


def sat_at_reception(sid, v, t, pr):
    """Satellite position in the frame of the reception time."""
    xs = sat_pos(sid, v, t - pr / C)
    omge = CONST[sid[0]][1]
    a = omge * pr / C
    return (xs[0] * math.cos(a) + xs[1] * math.sin(a), -xs[0] * math.sin(a) + xs[1] * math.cos(a), xs[2])


def dist(a, b):
    return math.sqrt(sum((a[k] - b[k]) ** 2 for k in range(3)))


def single_differences(rover, base, nav, xb):
    """Rover-minus-base records per epoch: [(t, [(sid, arc, code sd, phase sd
    or None, rover-side satellite, base-side satellite)])]; a new arc starts
    at a loss of lock, a gap or a geometry-free jump at either receiver."""
    lat, lon = geodetic(xb)
    up = (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat))
    epochs = []
    last = {}  # sid -> (t, gf rover, gf base, arc)
    arcs = 0
    for t in sorted(set(rover) & set(base)):
        r, b = rover[t], base[t]
        rows = []
        for sid in sorted(set(r) & set(b)):
            v = ephemeris(nav, sid, t)
            if v is None:
                continue
            pr_r, ph_r, lli_r, gf_r = r[sid]
            pr_b, ph_b, lli_b, gf_b = b[sid]
            xs_b = sat_at_reception(sid, v, t, pr_b)
            xs_r = sat_at_reception(sid, v, t, pr_r)
            d = [xs_b[k] - xb[k] for k in range(3)]
            el = math.degrees(math.asin(sum(d[k] * up[k] for k in range(3)) / dist(xs_b, xb)))
            if el < MASK:
                continue
            phase = ph_r - ph_b if ph_r is not None and ph_b is not None else None
            arc = None
            if phase is not None:
                prev = last.get(sid)
                broken = (prev is None or t - prev[0] > 5.5 or (lli_r | lli_b) & 1 or gf_r is None or
                          gf_b is None or prev[1] is None or abs(gf_r - prev[1]) > 0.05 or
                          abs(gf_b - prev[2]) > 0.05)
                if broken:
                    arc = arcs
                    arcs += 1
                else:
                    arc = prev[3]
                last[sid] = (t, gf_r, gf_b, arc)
            else:
                last.pop(sid, None)
            rows.append((sid, arc, pr_r - pr_b, phase, xs_r, xs_b))
        if len(rows) >= 2:
            epochs.append((t, rows))
    return epochs, arcs


SIGMA_CODE = 3.0    # m, pseudorange under the canopy
SIGMA_PHASE = 0.02  # m, carrier phase


def solve(epochs, arcs, xb, x0):
    """Position, ambiguities per arc and receiver clock per epoch (eliminated
    epoch by epoch) by least squares; phase records with a residual over 4
    times the phase RMS (and 10 cm) are dropped and the solution repeated."""
    x = list(x0)
    drop = set()
    for _outer in range(30):
        for _ in range(3):
            n_un = 3 + arcs
            nmat = [[0.0] * n_un for _ in range(n_un)]
            u = [0.0] * n_un
            for ei, (t, rows) in enumerate(epochs):
                obs = []  # (weight, {index: partial}, residual)
                for ri, (sid, arc, code, phase, xs_r, xs_b) in enumerate(rows):
                    rho = dist(xs_r, x) - dist(xs_b, xb)
                    h = [(x[k] - xs_r[k]) / dist(xs_r, x) for k in range(3)]
                    part = {k: h[k] for k in range(3)}
                    obs.append((1.0 / SIGMA_CODE ** 2, part, code - rho))
                    if phase is not None and arc is not None and (ei, ri) not in drop:
                        pp = dict(part)
                        pp[3 + arc] = 1.0
                        obs.append((1.0 / SIGMA_PHASE ** 2, pp, phase - rho))
                sw = sum(w for w, _, _ in obs)
                sa = {}
                sl = 0.0
                for w, part, res in obs:
                    for k, a in part.items():
                        sa[k] = sa.get(k, 0.0) + w * a
                        u[k] += w * a * res
                        row = nmat[k]
                        for k2, a2 in part.items():
                            row[k2] += w * a * a2
                    sl += w * res
                for k, a in sa.items():
                    u[k] -= a * sl / sw
                    row = nmat[k]
                    for k2, a2 in sa.items():
                        row[k2] -= a * a2 / sw
            # arcs left without a phase record: keep the system regular
            for k in range(3, n_un):
                if nmat[k][k] == 0.0:
                    nmat[k][k] = 1.0
            unit = [[1.0 if i == j else 0.0 for i in range(n_un)] for j in range(3)]
            sol, *q_cols = gauss(nmat, [u] + unit)
            x = [x[k] + sol[k] for k in range(3)]
            if max(abs(sol[k]) for k in range(3)) < 1e-4:
                break
        res = residuals(epochs, x, xb, drop, sol[3:])
        rms = math.sqrt(sum(v * v for v in res.values()) / len(res))
        bad = [key for key, v in res.items() if abs(v) > max(4.0 * rms, 0.10)]
        if not bad:
            # normal matrix of the position alone (ambiguities reduced out),
            # scaled to the phase residuals actually met
            q_xx = [[q_cols[j][i] for j in range(3)] for i in range(3)]
            scale = (rms / SIGMA_PHASE) ** 2
            reduced = [[v / scale for v in row] for row in inverse3(q_xx)]
            return x, len(res), rms, reduced
        # the worst record of each arc: one slip shows in a whole stretch
        worst = {}
        for key in bad:
            arc = epochs[key[0]][1][key[1]][1]
            if arc not in worst or abs(res[key]) > abs(res[worst[arc]]):
                worst[arc] = key
        drop.update(worst.values())
    raise SystemExit('no consistent solution')


def kinematic_positions(epochs, arcs, xb, x0):
    """A kinematic float batch of the same records: one position and clock
    per epoch (eliminated epoch by epoch), one float ambiguity per arc from
    all the epochs given, then each epoch's position with them; linearised
    at x0 (the rover stands still: one step is enough)."""
    na = arcs
    naa = [[0.0] * na for _ in range(na)]
    ba = [0.0] * na
    blocks = []
    for t, rows in epochs:
        obs = []  # (weight, partials of position and clock, arc or None, residual)
        for sid, arc, code, phase, xs_r, xs_b in rows:
            rho = dist(xs_r, x0) - dist(xs_b, xb)
            h = [(x0[k] - xs_r[k]) / dist(xs_r, x0) for k in range(3)] + [1.0]
            obs.append((1.0 / SIGMA_CODE ** 2, h, None, code - rho))
            if phase is not None and arc is not None:
                obs.append((1.0 / SIGMA_PHASE ** 2, h, arc, phase - rho))
        nee = [[sum(w * h[i] * h[j] for w, h, _, _ in obs) for j in range(4)] for i in range(4)]
        be = [sum(w * h[i] * r for w, h, _, r in obs) for i in range(4)]
        nea = {}
        for w, h, a, r in obs:
            if a is None:
                continue
            col = nea.setdefault(a, [0.0] * 4)
            for i in range(4):
                col[i] += w * h[i]
            naa[a][a] += w
            ba[a] += w * r
        if len(rows) < 5:
            continue
        # reduce the epoch's position and clock out of the ambiguities' equations
        keys = sorted(nea)
        sols = gauss(nee, [be] + [nea[a] for a in keys])
        inv_b, inv_cols = sols[0], dict(zip(keys, sols[1:]))
        for a in keys:
            ba[a] -= sum(nea[a][i] * inv_b[i] for i in range(4))
            for a2 in keys:
                naa[a][a2] -= sum(nea[a][i] * inv_cols[a2][i] for i in range(4))
        blocks.append((t, nee, be, nea))
    for a in range(na):
        if naa[a][a] == 0.0:
            naa[a][a] = 1.0
    amb = gauss(naa, [ba])[0]
    out = []
    for t, nee, be, nea in blocks:
        rhs = [be[i] - sum(nea[a][i] * amb[a] for a in nea) for i in range(4)]
        d = gauss(nee, [rhs])[0]
        out.append((t, [x0[k] + d[k] for k in range(3)]))
    return out


def residuals(epochs, x, xb, drop, amb):
    """Phase residuals by (epoch, record) at position x with the given
    ambiguities, each epoch's clock taken from its own records."""
    res = {}
    for ei, (t, rows) in enumerate(epochs):
        obs = []
        for ri, (sid, arc, code, phase, xs_r, xs_b) in enumerate(rows):
            rho = dist(xs_r, x) - dist(xs_b, xb)
            obs.append((None, 1.0 / SIGMA_CODE ** 2, code - rho))
            if phase is not None and arc is not None and (ei, ri) not in drop:
                obs.append((ri, 1.0 / SIGMA_PHASE ** 2, phase - rho - amb[arc]))
        clock = sum(w * v for _, w, v in obs) / sum(w for _, w, _ in obs)
        for ri, w, v in obs:
            if ri is not None:
                res[(ei, ri)] = v - clock
    return res


def gauss(a, rhs):
    """Solution of a x = b for each right-hand side b of `rhs`."""
    n = len(a)
    k_rhs = len(rhs)
    m = [a[i][:] + [b[i] for b in rhs] for i in range(n)]
    width = n + k_rhs
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        piv = m[c][c]
        rc = m[c]
        for r in range(c + 1, n):
            f = m[r][c] / piv
            if f:
                rr = m[r]
                for k in range(c, width):
                    rr[k] -= f * rc[k]
    outs = []
    for j in range(k_rhs):
        out = [0.0] * n
        for i in range(n - 1, -1, -1):
            out[i] = (m[i][n + j] - sum(m[i][k] * out[k] for k in range(i + 1, n))) / m[i][i]
        outs.append(out)
    return outs


def inverse3(n):
    unit = [[1.0 if i == j else 0.0 for j in range(3)] for i in range(3)]
    cols = gauss(n, unit)
    return [[cols[j][i] for j in range(3)] for i in range(3)]


def main():
    files = sys.argv[1:] or ['0000', '0015', '0030', '0045']
    # Each navigation file holds the records first broadcast in its quarter
    # hour: the four together are the day's first hour.
    nav = {}
    for quarter in ('00', '15', '30', '45'):
        for sid, recs in read_nav(os.path.join(DATA, 'rref001a%s.25p' % quarter)).items():
            nav.setdefault(sid, []).extend(recs)
    total = [[0.0] * 3 for _ in range(3)]
    rhs = [0.0] * 3
    halves = {}
    for hhmm in files:
        rover_path = os.path.join(DATA, 'ROSA01TUW_R_2025001%s_15M_05S_AA.rnx' % hhmm)
        base_path = os.path.join(DATA, 'ROSR01TUW_R_2025001%s_15M_05S_AA.rnx' % hhmm)
        xb = header_position(base_path)
        epochs, arcs = single_differences(read_obs(rover_path), read_obs(base_path), nav, xb)
        x, n, rms, reduced = solve(epochs, arcs, xb, header_position(rover_path))
        half = len(epochs) // 2
        halves[hhmm] = [(solve(part, arcs, xb, x)[0], kinematic_positions(part, arcs, xb, x))
                        for part in (epochs[:half], epochs[half:])]
        sig = [math.sqrt(inverse3(reduced)[k][k]) for k in range(3)]
        print('%s %.3f %.3f %.3f n %d rms %.3f sigma %.3f %.3f %.3f' % ((hhmm,) + tuple(x) + (n, rms) + tuple(sig)))
        for i in range(3):
            rhs[i] += sum(reduced[i][k] * x[k] for k in range(3))
            for k in range(3):
                total[i][k] += reduced[i][k]
    # The files together: their positions weighted by their normal matrices
    # (ambiguities are not carried across the file boundaries).
    q = inverse3(total)
    x = [sum(q[i][k] * rhs[k] for k in range(3)) for i in range(3)]
    print('all %.3f %.3f %.3f sigma %.3f %.3f %.3f' % (tuple(x) + tuple(math.sqrt(q[k][k]) for k in range(3))))
    # What each half of a file tells alone: its static float and the farthest
    # of its kinematic float epochs, from the files' position together.
    for hhmm in files:
        for name, (xs, kin) in zip(('first', 'second'), halves[hhmm]):
            print('%s %s half: static %.2f m, kinematic epochs %d, the farthest %.2f m from all' % (
                hhmm, name, dist(xs, x), len(kin), max(dist(p, x) for _, p in kin)))


if __name__ == '__main__':
    main()
