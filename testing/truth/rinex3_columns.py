#!/usr/bin/python3
"""Strict column check of RINEX 3 observation and navigation files.

Written from the record descriptions of the RINEX 3.04/3.05 format
(observation header, epoch and data records; navigation header and the
broadcast orbit records of every system), sharing no code with the engine.
Each field is checked by its Fortran edit descriptor: I fields right-aligned
digits, I2.2 always two digits, F fields numbers with the stated decimals,
A1,I2.2 satellite ids, flags single digits where the format allows them.
Systems and observation types are checked against the version the file
states: QZSS and BeiDou exist from 3.01, NavIC from 3.03; BeiDou names B1I
by band 1 in 3.02 and by band 2 from 3.03 on, and has B1C (band 1), B2a
(band 5) and B2a+b (band 8) from 3.04; GLONASS has band 3 from 3.02 and its
CDMA bands 4 and 6 from 3.04.

Usage: rinex3_columns.py FILE...   exit 0 when every file passes, 1 when a
fault was found (each one printed as FILE:LINE: text), 2 on usage errors.
"""
import re
import sys

SYSTEMS = "GRECJSI"

# Broadcast orbit lines after the epoch line, per system (RINEX 3.04/3.05;
# 3.05 adds a fourth GLONASS line).
NAV_ORBIT_LINES = {"G": (7,), "E": (7,), "C": (7,), "J": (7,), "I": (7,), "R": (3,), "S": (3,)}
NAV_ORBIT_LINES_305 = dict(NAV_ORBIT_LINES, R=(3, 4))

OBS_LABELS = {
    "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT", "MARKER NAME",
    "MARKER NUMBER", "MARKER TYPE", "OBSERVER / AGENCY", "REC # / TYPE / VERS",
    "ANT # / TYPE", "APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N",
    "ANTENNA: DELTA X/Y/Z", "ANTENNA:PHASECENTER", "ANTENNA: B.SIGHT XYZ",
    "ANTENNA: ZERODIR AZI", "ANTENNA: ZERODIR XYZ", "CENTER OF MASS: XYZ",
    "SYS / # / OBS TYPES", "SIGNAL STRENGTH UNIT", "INTERVAL",
    "TIME OF FIRST OBS", "TIME OF LAST OBS", "RCV CLOCK OFFS APPL",
    "SYS / DCBS APPLIED", "SYS / PCVS APPLIED", "SYS / SCALE FACTOR",
    "SYS / PHASE SHIFT", "GLONASS SLOT / FRQ #", "GLONASS COD/PHS/BIS",
    "LEAP SECONDS", "# OF SATELLITES", "PRN / # OF OBS", "DOI", "LICENSE OF USE",
    "STATION INFORMATION", "END OF HEADER",
}
NAV_LABELS = {
    "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT",
    "IONOSPHERIC CORR", "TIME SYSTEM CORR", "LEAP SECONDS", "DOI",
    "LICENSE OF USE", "STATION INFORMATION", "MERGED FILE", "END OF HEADER",
}

RE_INT = re.compile(r"^ *[-+]?\d+$")
RE_I22 = re.compile(r"^\d\d$")


# Oldest version of each system letter.
SYSTEM_SINCE = {"G": 3.00, "R": 3.00, "E": 3.00, "S": 3.00, "J": 3.01, "C": 3.01, "I": 3.03}


def type_defined(version, system, obs_type):
    """None when the observation type (kind, band, attribute) exists for the
    system in the version, else the reason it does not."""
    band, attribute = obs_type[1], obs_type[2]
    if obs_type == "X1 ":
        return None
    if system == "C":
        if band == "1":
            if abs(version - 3.02) < 0.005:
                return None if attribute in "IQX" else "BeiDou B1 attribute %s in 3.02" % attribute
            if version < 3.035:
                return "BeiDou band 1 does not exist in %.2f" % version
            return None if attribute in "DPX" else "BeiDou B1C attribute %s" % attribute
        if band == "2":
            if abs(version - 3.02) < 0.005:
                return "BeiDou band 2 does not exist in 3.02 (B1I is band 1 there)"
            return None if attribute in "IQX" else "BeiDou B1I attribute %s" % attribute
        if band in "58" and version < 3.035:
            return "BeiDou band %s does not exist in %.2f" % (band, version)
    if system == "R":
        if band in "46" and version < 3.035:
            return "GLONASS band %s does not exist in %.2f" % (band, version)
        if band == "3" and version < 3.015:
            return "GLONASS band 3 does not exist in %.2f" % version
    return None


class Checker:
    def __init__(self, path):
        self.path = path
        self.faults = []
        self.lineno = 0

    def fault(self, text, lineno=None):
        self.faults.append("%s:%d: %s" % (self.path, lineno or self.lineno, text))

    # ---- field checks by edit descriptor ----

    def field(self, line, start, width):
        """Columns start..start+width-1 (1-based), blank-padded past the end."""
        return line[start - 1:start - 1 + width].ljust(width)

    def blank(self, line, start, width, what):
        if self.field(line, start, width).strip():
            self.fault("%s: columns %d-%d must be blank: %r" %
                       (what, start, start + width - 1, self.field(line, start, width)))

    def int_field(self, line, start, width, what, optional=False):
        f = self.field(line, start, width)
        if not f.strip():
            if not optional:
                self.fault("%s: I%d field empty at column %d" % (what, width, start))
            return None
        if not RE_INT.match(f):
            self.fault("%s: not an I%d field at column %d: %r" % (what, width, start, f))
            return None
        return int(f)

    def i22_field(self, line, start, what):
        f = self.field(line, start, 2)
        if not RE_I22.match(f):
            self.fault("%s: not an I2.2 field at column %d: %r" % (what, start, f))
            return None
        return int(f)

    def float_field(self, line, start, width, decimals, what, optional=False):
        """Fw.d as written: a number with exactly d decimals, right-aligned."""
        f = self.field(line, start, width)
        if not f.strip():
            if not optional:
                self.fault("%s: F%d.%d field empty at column %d" % (what, width, decimals, start))
            return None
        m = re.match(r"^ *-?\d*\.(\d*)$", f)
        if not m or len(m.group(1)) != decimals:
            self.fault("%s: not an F%d.%d field at column %d: %r" %
                       (what, width, decimals, start, f))
            return None
        return float(f)

    def d_field(self, line, start, width, what):
        """Dw.d / Ew.d of a navigation record; blank is allowed (spare)."""
        f = self.field(line, start, width)
        if not f.strip():
            return
        if not re.match(r"^ *[-+]?(\d+\.?\d*|\.\d+)([EeDd][-+]?\d+)?$", f):
            self.fault("%s: not a D%d.12 field at column %d: %r" % (what, width, start, f))

    def sat_id(self, line, start, what, systems):
        """A1,I2.2 satellite id."""
        letter = self.field(line, start, 1)
        if letter not in systems:
            self.fault("%s: system letter %r not among %s" % (what, letter, systems))
        self.i22_field(line, start + 1, what + " satellite number")
        return letter

    # ---- header ----

    def header(self, lines, labels):
        """Checks the header lines; returns (index after END OF HEADER, version,
        file type, system letter, observation types by system)."""
        types = {}
        version, ftype, fsys = None, None, None
        pending_sys, pending_left = None, 0
        for i, raw in enumerate(lines):
            self.lineno = i + 1
            line = raw
            if len(line) > 80:
                self.fault("header line longer than 80 columns")
            label = line[60:80].rstrip()
            if label not in labels:
                self.fault("unknown header label in columns 61-80: %r" % label)
                continue
            if i == 0 and label != "RINEX VERSION / TYPE":
                self.fault("first line is not RINEX VERSION / TYPE")
            if label == "RINEX VERSION / TYPE":
                v = self.float_field(line, 1, 9, 2, "format version")
                version = v
                self.blank(line, 10, 11, "version line")
                ftype = self.field(line, 21, 1)
                fsys = self.field(line, 41, 1)
                if v is not None and not 3.0 <= v < 4.0:
                    self.fault("not a version 3 file: %s" % v)
                if fsys in SYSTEM_SINCE and v is not None and v < SYSTEM_SINCE[fsys] - 0.005:
                    self.fault("satellite system %s does not exist in version %.2f" % (fsys, v))
            elif label == "SYS / # / OBS TYPES":
                # A1,2X,I3,13(1X,A3),2X ; continuation 6X,13(1X,A3)
                if self.field(line, 1, 1) != " ":
                    pending_sys = self.field(line, 1, 1)
                    if pending_sys not in SYSTEMS:
                        self.fault("SYS / # / OBS TYPES: system %r" % pending_sys)
                    elif version is not None and version < SYSTEM_SINCE[pending_sys] - 0.005:
                        self.fault("SYS / # / OBS TYPES: system %s does not exist in version %.2f" %
                                   (pending_sys, version))
                    self.blank(line, 2, 2, "SYS / # / OBS TYPES")
                    n = self.int_field(line, 4, 3, "number of observation types")
                    pending_left = n or 0
                    types[pending_sys] = []
                else:
                    self.blank(line, 1, 6, "SYS / # / OBS TYPES continuation")
                    if pending_left <= 0:
                        self.fault("continuation line without types left to list")
                for k in range(13):
                    col = 7 + 4 * k
                    t = self.field(line, col + 1, 3)
                    if pending_left <= 0:
                        if self.field(line, col, 4).strip():
                            self.fault("more observation types than counted")
                        continue
                    self.blank(line, col, 1, "type separator")
                    # X1: receiver channel numbers, the one type without
                    # an attribute.
                    if not re.match(r"^([CLDS][1-9][A-Z]|X1 )$", t):
                        self.fault("observation type %r is not A3 (kind, band, attribute)" % t)
                    elif version is not None and pending_sys in SYSTEMS:
                        why = type_defined(version, pending_sys, t)
                        if why:
                            self.fault("observation type %s%s: %s" % (pending_sys, t, why))
                    types[pending_sys].append(t)
                    pending_left -= 1
                self.blank(line, 59, 2, "SYS / # / OBS TYPES")
            elif label in ("TIME OF FIRST OBS", "TIME OF LAST OBS"):
                # 5I6,F13.7,5X,A3
                for k in range(5):
                    self.int_field(line, 1 + 6 * k, 6, label)
                self.float_field(line, 31, 13, 7, label)
                self.blank(line, 44, 5, label)
                tsys = self.field(line, 49, 3)
                if tsys.strip() not in ("", "GPS", "GLO", "GAL", "QZS", "BDT", "IRN"):
                    self.fault("%s: time system %r" % (label, tsys))
            elif label in ("APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N", "ANTENNA: DELTA X/Y/Z"):
                for k in range(3):
                    self.float_field(line, 1 + 14 * k, 14, 4, label)
            elif label == "INTERVAL":
                self.float_field(line, 1, 10, 3, label)
            elif label == "SYS / PHASE SHIFT":
                # A1,1X,A3,1X,F8.5,2X,I2.2,... ; a system without values
                # leaves the rest blank.
                if self.field(line, 1, 1) not in SYSTEMS:
                    self.fault("SYS / PHASE SHIFT: system %r" % self.field(line, 1, 1))
                self.blank(line, 2, 1, label)
                if self.field(line, 3, 3).strip():
                    self.float_field(line, 7, 8, 5, label, optional=True)
            elif label == "GLONASS SLOT / FRQ #":
                # I3,1X,8(A1,I2.2,1X,I2,1X)
                self.int_field(line, 1, 3, label, optional=True)
                for k in range(8):
                    col = 5 + 7 * k
                    if not self.field(line, col, 7).strip():
                        continue
                    self.sat_id(line, col, label, "R")
                    self.blank(line, col + 3, 1, label)
                    self.int_field(line, col + 4, 2, label + " channel")
            elif label == "GLONASS COD/PHS/BIS":
                # 4(1X,A3,1X,F8.3)
                for k in range(4):
                    col = 1 + 13 * k
                    if not self.field(line, col, 13).strip():
                        continue
                    self.blank(line, col, 1, label)
                    self.float_field(line, col + 5, 8, 3, label)
            elif label == "LEAP SECONDS":
                self.int_field(line, 1, 6, label)
            elif label == "IONOSPHERIC CORR":
                # A4,1X,4D12.4,1X,A1,1X,I2
                if self.field(line, 1, 4) not in ("GAL ", "GPSA", "GPSB", "QZSA", "QZSB",
                                                  "BDSA", "BDSB", "IRNA", "IRNB"):
                    self.fault("IONOSPHERIC CORR: type %r" % self.field(line, 1, 4))
                self.blank(line, 5, 1, label)
                for k in range(4):
                    self.d_field(line, 6 + 12 * k, 12, label)
            elif label == "TIME SYSTEM CORR":
                # A4,1X,D17.10,D16.9,1X,I6,1X,I4,1X,A5,1X,I2
                self.blank(line, 5, 1, label)
                self.d_field(line, 6, 17, label)
                self.d_field(line, 23, 16, label)
                self.blank(line, 39, 1, label)
                self.int_field(line, 40, 6, label + " reference time")
                self.blank(line, 46, 1, label)
                self.int_field(line, 47, 4, label + " reference week")
            elif label == "END OF HEADER":
                if line[:60].strip():
                    self.fault("END OF HEADER line holds text before its label")
                if pending_left > 0:
                    self.fault("fewer observation types listed than counted")
                return i + 1, version, ftype, fsys, types
        self.fault("no END OF HEADER", len(lines))
        return len(lines), version, ftype, fsys, types

    # ---- observation body ----

    def obs_body(self, lines, start, types):
        i = start
        systems = "".join(types)
        while i < len(lines):
            self.lineno = i + 1
            line = lines[i]
            # Epoch: A1,1X,I4,4(1X,I2.2),F11.7,2X,I1,I3,6X,F15.12
            if self.field(line, 1, 1) != ">":
                self.fault("epoch record expected, found %r" % line[:20])
                i += 1
                continue
            self.blank(line, 2, 1, "epoch")
            self.int_field(line, 3, 4, "epoch year")
            for k, what in enumerate(("month", "day", "hour", "minute")):
                self.blank(line, 7 + 3 * k, 1, "epoch")
                self.i22_field(line, 8 + 3 * k, "epoch " + what)
            self.float_field(line, 19, 11, 7, "epoch second")
            self.blank(line, 30, 2, "epoch")
            flag = self.int_field(line, 32, 1, "epoch flag")
            count = self.int_field(line, 33, 3, "number of satellites") or 0
            self.blank(line, 36, 6, "epoch")
            self.float_field(line, 42, 15, 12, "receiver clock offset", optional=True)
            if len(line) > 56:
                self.fault("epoch line longer than 56 columns")
            i += 1
            if flag is not None and flag >= 2:
                # Special records: header lines or comments, 'count' of them.
                for _ in range(count):
                    if i >= len(lines):
                        self.fault("special records missing", len(lines))
                        break
                    self.lineno = i + 1
                    if lines[i][60:80].rstrip() not in OBS_LABELS:
                        self.fault("special record without a header label")
                    i += 1
                continue
            for _ in range(count):
                if i >= len(lines):
                    self.fault("observation records missing", len(lines))
                    break
                self.lineno = i + 1
                self.obs_record(lines[i], types, systems)
                i += 1

    def obs_record(self, line, types, systems):
        # A1,I2.2, then per type F14.3,I1,I1
        letter = self.sat_id(line, 1, "observation record", systems)
        ntypes = len(types.get(letter, []))
        if len(line) > 3 + 16 * ntypes:
            self.fault("observation record longer than its %d types" % ntypes)
        for k in range(ntypes):
            col = 4 + 16 * k
            what = "%s value %d (%s)" % (letter, k + 1, types[letter][k])
            value = self.float_field(line, col, 14, 3, what, optional=True)
            lli = self.field(line, col + 14, 1)
            ssi = self.field(line, col + 15, 1)
            if lli != " " and not lli.isdigit():
                self.fault("%s: loss-of-lock flag %r is not I1" % (what, lli))
            if ssi != " " and ssi not in "123456789":
                self.fault("%s: signal strength %r is not 1..9" % (what, ssi))
            if value is None and ssi != " ":
                self.fault("%s: signal strength given for a missing value" % what)

    # ---- navigation body ----

    def nav_body(self, lines, start, version):
        expected = NAV_ORBIT_LINES_305 if (version or 0) >= 3.05 else NAV_ORBIT_LINES
        i = start
        while i < len(lines):
            self.lineno = i + 1
            line = lines[i]
            if not line.strip():
                self.fault("empty line in the navigation body")
                i += 1
                continue
            # A1,I2.2,1X,I4,5(1X,I2.2),3D19.12
            letter = self.sat_id(line, 1, "navigation record", SYSTEMS)
            if letter in SYSTEM_SINCE and version is not None and version < SYSTEM_SINCE[letter] - 0.005:
                self.fault("navigation record of system %s, which version %.2f does not have" % (letter, version))
            self.blank(line, 4, 1, "navigation epoch")
            self.int_field(line, 5, 4, "navigation epoch year")
            for k, what in enumerate(("month", "day", "hour", "minute", "second")):
                self.blank(line, 9 + 3 * k, 1, "navigation epoch")
                self.i22_field(line, 10 + 3 * k, "navigation epoch " + what)
            for k in range(3):
                self.d_field(line, 24 + 19 * k, 19, "navigation value")
            if len(line) > 80:
                self.fault("navigation line longer than 80 columns")
            i += 1
            first = i
            while i < len(lines) and lines[i].startswith("    "):
                self.lineno = i + 1
                orbit = lines[i]
                # 4X,4D19.12
                self.blank(orbit, 1, 4, "broadcast orbit")
                for k in range(4):
                    self.d_field(orbit, 5 + 19 * k, 19, "broadcast orbit value")
                if len(orbit) > 80:
                    self.fault("broadcast orbit line longer than 80 columns")
                i += 1
            if i - first not in expected.get(letter, (7,)):
                self.fault("%s record with %d broadcast orbit lines" % (letter, i - first), first)

    def run(self):
        try:
            with open(self.path, "r", encoding="ascii", newline="") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError) as e:
            self.fault("cannot read as ASCII text: %s" % e, 0)
            return self.faults
        if "\r" in text:
            self.fault("carriage return in the file", 0)
        lines = text.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        else:
            self.fault("last line not ended", len(lines))
        labels = OBS_LABELS | NAV_LABELS
        body, version, ftype, fsys, types = self.header(lines, labels)
        if ftype == "O":
            self.obs_body(lines, body, types)
        elif ftype == "N":
            self.nav_body(lines, body, version)
        else:
            self.fault("file type %r is neither O nor N" % ftype, 1)
        return self.faults


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    faults = []
    for path in argv[1:]:
        faults += Checker(path).run()
    try:
        for f in faults[:200]:
            print(f)
        if len(faults) > 200:
            print("... %d faults in all" % len(faults))
    except BrokenPipeError:
        pass
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
