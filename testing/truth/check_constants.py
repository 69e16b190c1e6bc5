#!/usr/bin/env python3
"""
check_constants.py - runs one truth program of this folder and compares what
it prints with the constants a test holds, so that a constant copied into a
test can never drift from the program that is its source.

Usage: check_constants.py CHECK SOURCE_ROOT
  CHECK: uofc_baseline | uofc_azel | tle_visibility | rosalia_visible |
         rosalia_batch | uofc2008_static

Exit status 0: they agree; 1: they differ (each difference printed);
77: the check cannot run here (no data folder, or a Python module the
program needs is missing), which CTest reports as skipped.
"""
import glob
import importlib.util
import os
import re
import subprocess
import sys

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))


def data_dir():
    return os.environ.get('VEXAL_TEST_DATA') or os.path.join(HERE, '..', '..', '..', 'shared', 'data')


def run(script, *args):
    proc = subprocess.run([sys.executable, os.path.join(HERE, script)] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True)
    if proc.returncode != 0:
        print(proc.stderr)
        raise SystemExit('%s failed with status %d' % (script, proc.returncode))
    return proc.stdout


def source(root, path):
    with open(os.path.join(root, path)) as f:
        return f.read()


def numbers(text):
    return [float(x) for x in re.findall(r'[-+]?\d+\.?\d*(?:[eE][-+]?\d+)?', text)]


class Comparison:
    def __init__(self):
        self.failures = 0

    def near(self, what, held, printed, tolerance):
        ok = abs(held - printed) <= tolerance
        print('%-40s test %14.6f  program %14.6f  %s' % (what, held, printed, 'ok' if ok else 'DIFFERS'))
        self.failures += not ok

    def equal(self, what, held, printed):
        ok = held == printed
        print('%-40s test %s  program %s  %s' % (what, held, printed, 'ok' if ok else 'DIFFERS'))
        self.failures += not ok


def uofc_baseline(root, c):
    """TRUE_ENU of engine/pos/tests/pos_test_support.h: the L1+L2 fixed
    solution, printed and held to 0.1 mm."""
    out = run('uofc_baseline.py')
    line = next(l for l in out.splitlines() if l.startswith('L1+L2 15deg FIXED'))
    printed = numbers(line.split('FIXED', 1)[1])[2:5]
    m = re.search(r'TRUE_ENU\[3\]\s*=\s*\{([^}]*)\}', source(root, 'engine/pos/tests/pos_test_support.h'))
    held = numbers(m.group(1))
    for axis, h, p in zip('ENU', held, printed):
        c.near('TRUE_ENU ' + axis + ' (m)', h, p, 0.6e-4)


def uofc_azel(root, c):
    """kUofcDirections of app/plot/tests/plot_test_support.cpp: azimuth and
    elevation of every satellite at the three epochs, to 1e-4 degree."""
    printed = {}
    for line in run('uofc_azel.py').splitlines():
        f = line.split()
        if len(f) == 4 and f[1].startswith('G'):
            printed[(f[0], int(f[1][1:]))] = (float(f[2]), float(f[3]))
    text = source(root, 'app/plot/tests/plot_test_support.cpp')
    block = text[text.index('kUofcDirections['):]
    block = block[:block.index('};')]
    held = {}
    for t, prn, az, el in re.findall(r'\{"([\d:]+)",\s*(\d+),\s*([-\d.]+),\s*([-\d.]+)\}', block):
        held[(t, int(prn))] = (float(az), float(el))
    c.equal('satellites and epochs', sorted(held), sorted(printed))
    for key in sorted(set(held) & set(printed)):
        c.near('%s G%02d azimuth (deg)' % key, held[key][0], printed[key][0], 0.6e-4)
        c.near('%s G%02d elevation (deg)' % key, held[key][1], printed[key][1], 0.6e-4)


def tle_visibility(root, c):
    """The satellites above the horizon at 12:00:00 GPST held by
    app/plot/tests/plot_observation_plots_test.cpp."""
    if importlib.util.find_spec('sgp4') is None:
        print('python3-sgp4 is not installed')
        raise SystemExit(SKIP)
    up = sorted(int(l.split()[0][1:]) for l in run('tle_visibility.py').splitlines() if l.endswith(' up'))
    text = source(root, 'app/plot/tests/plot_observation_plots_test.cpp')
    m = re.search(r'elevations above 0 at 12:00:00 GPST\.\s*const std::set<int> truth = \{([^}]*)\}', text)
    c.equal('PRNs above the horizon', sorted(int(x) for x in numbers(m.group(1))), sorted(set(up)))


def rosalia_visible(root, c):
    """The 34 satellites of the first Rosalia epoch above 3 degrees held by
    engine/pos/tests/pntpos_test.cpp."""
    printed = []
    count = None
    for line in run('rosalia_visible.py', '3', '00:00:00').splitlines():
        f = line.split()
        if line.startswith('above'):
            count = int(f[-1])
        elif len(f) == 2:
            printed.append(f[0])
    text = source(root, 'engine/pos/tests/pntpos_test.cpp')
    start = text.index('TEST(PntposRosalia, BeiDouThreeSatellitesAreUsedAboveTheMask)')
    body = text[start:text.index('\n}\n', start)]
    truth = body[body.index('const std::vector<std::string> truth = {'):]
    truth = truth[:truth.index('};')]
    held = re.findall(r'"([GEC]\d\d)"', truth)
    c.equal('satellites above 3 degrees', sorted(held), sorted(printed))
    c.equal('count above 3 degrees', int(re.search(r'EXPECT_EQ\(s\.sol\.nsat, (\d+)\)', body).group(1)), count)


def rosalia_batch(root, c):
    """The position of the canopy receiver held by
    engine/pos/tests/pos_test_support.h (CANOPY_BATCH), to 1 mm, and the
    farthest half-file floats (CANOPY_HALF_STATIC, CANOPY_HALF_KINEMATIC), to
    the 1 cm printed."""
    out = run('rosalia_batch.py')
    line = next(l for l in out.splitlines() if l.startswith('all '))
    printed = numbers(line)[0:3]
    m = re.search(r'CANOPY_BATCH\[3\]\s*=\s*\{([^}]*)\}', source(root, 'engine/pos/tests/pos_test_support.h'))
    held = numbers(m.group(1))
    for axis, h, p in zip('XYZ', held, printed):
        c.near('CANOPY_BATCH ' + axis + ' (m)', h, p, 1.1e-3)
    halves = [numbers(l.split('half:', 1)[1]) for l in out.splitlines() if ' half: ' in l]
    c.equal('half files', 8, len(halves))
    support = source(root, 'engine/pos/tests/pos_test_support.h')
    for name, column in (('CANOPY_HALF_STATIC', 0), ('CANOPY_HALF_KINEMATIC', 2)):
        held = numbers(re.search(name + r'\s*=\s*([-\d.]+)', support).group(1))[0]
        c.near(name + ' (m)', held, max(h[column] for h in halves), 0.006)


def uofc2008_static(root, c):
    """KREF_STATIC_TRUTH, the fixed ECEF position of the tripod KREF of
    2008-01-20, held by one test source of engine/pos/tests, to 0.1 mm."""
    out = run('uofc2008_static.py')
    printed = numbers(next(l for l in out.splitlines() if l.startswith('KREF XYZ')).split('XYZ', 1)[1])[0:3]
    pattern = re.compile(r'KREF_STATIC_TRUTH\[3\]\s*=\s*\{([^}]*)\}')
    found = []
    for path in sorted(glob.glob(os.path.join(root, 'engine', 'pos', 'tests', '*.[ch]*'))):
        with open(path) as f:
            found += [(path, m.group(1)) for m in pattern.finditer(f.read())]
    c.equal('sources holding KREF_STATIC_TRUTH', 1, len(found))
    if len(found) == 1:
        for axis, h, p in zip('XYZ', numbers(found[0][1]), printed):
            c.near('KREF_STATIC_TRUTH ' + axis + ' (m)', h, p, 0.6e-4)


CHECKS = {f.__name__: f for f in (uofc_baseline, uofc_azel, tle_visibility, rosalia_visible, rosalia_batch,
                                  uofc2008_static)}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in CHECKS:
        raise SystemExit(__doc__)
    if not os.path.isdir(data_dir()):
        print('no data folder at %s' % data_dir())
        return SKIP
    c = Comparison()
    CHECKS[sys.argv[1]](sys.argv[2], c)
    return 1 if c.failures else 0


if __name__ == '__main__':
    sys.exit(main())
