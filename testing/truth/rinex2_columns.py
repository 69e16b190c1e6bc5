#!/usr/bin/python3
"""Strict column check of RINEX 2.10/2.11 observation and navigation files.

Written from the record descriptions of the RINEX 2.11 format (observation
header, epoch and data records; GPS, GLONASS and GEO/SBAS navigation
headers and records), sharing no code with the engine. Each field is checked
by its Fortran edit descriptor: I fields right-aligned digits, I2.2 always
two digits, F fields numbers with the stated decimals, D19.12 navigation
numbers, A1,I2 satellite ids, single-digit flags. Systems and observation
types are checked against what version 2 defines: satellites G (or blank),
R, E and S only; observation types C, L, D, S on the bands of each system
(GPS 1, 2, 5; GLONASS 1, 2; Galileo 1, 5, 6, 7, 8; SBAS 1, 5) and P for GPS
and GLONASS; a value in the column of a type its satellite's system does
not have is a fault, as is a signal strength beside a missing value.

Usage: rinex2_columns.py FILE...   exit 0 when every file passes, 1 when a
fault was found (each one printed as FILE:LINE: text), 2 on usage errors.
"""
import re
import sys

OBS_LABELS = {
    "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT", "MARKER NAME",
    "MARKER NUMBER", "OBSERVER / AGENCY", "REC # / TYPE / VERS", "ANT # / TYPE",
    "APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N", "WAVELENGTH FACT L1/2",
    "# / TYPES OF OBSERV", "INTERVAL", "TIME OF FIRST OBS", "TIME OF LAST OBS",
    "RCV CLOCK OFFS APPL", "LEAP SECONDS", "# OF SATELLITES", "PRN / # OF OBS",
    "END OF HEADER",
}
OBS_REQUIRED = [
    "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "MARKER NAME", "OBSERVER / AGENCY",
    "REC # / TYPE / VERS", "ANT # / TYPE", "APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N",
    "WAVELENGTH FACT L1/2", "# / TYPES OF OBSERV", "TIME OF FIRST OBS", "END OF HEADER",
]
NAV_LABELS = {
    "N": {"RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT", "ION ALPHA", "ION BETA",
          "DELTA-UTC: A0,A1,T,W", "LEAP SECONDS", "END OF HEADER"},
    "G": {"RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT", "CORR TO SYSTEM TIME",
          "LEAP SECONDS", "END OF HEADER"},
    "H": {"RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT", "CORR TO SYSTEM TIME",
          "D-UTC A0,A1,T,W,S,U", "LEAP SECONDS", "END OF HEADER"},
}
# Broadcast orbit lines after the epoch line of each navigation file type.
NAV_ORBIT_LINES = {"N": 7, "G": 3, "H": 3}

# Bands of each system letter and whether it has P code types.
BANDS = {"G": "125", "R": "12", "E": "15678", "S": "15"}
HAS_P = {"G": True, "R": True, "E": False, "S": False}

RE_INT = re.compile(r"^ *[-+]?\d+$")
RE_I22 = re.compile(r"^\d\d$")
RE_D1912 = re.compile(r"^ *-?\d?\.\d{12}[DdEe][-+]\d\d$")


def type_defined(system, obs_type):
    """Whether a version 2 observation type exists for a system letter."""
    if len(obs_type) != 2:
        return False
    kind, band = obs_type
    if system not in BANDS or band not in BANDS[system]:
        return False
    if kind == "P":
        return HAS_P[system]
    return kind in "CLDS"


def fixed(text, decimals):
    """A right-aligned Fortran F field with the given decimals (or blank)."""
    return re.match(r"^ *-?\d*\.\d{%d}$" % decimals, text) is not None


class Checker:
    def __init__(self, path):
        self.path = path
        self.faults = []

    def fault(self, line_no, text):
        self.faults.append("%s:%d: %s" % (self.path, line_no, text))

    def int_field(self, line_no, text, what, blank_ok=False):
        if blank_ok and text.strip() == "":
            return None
        if not RE_INT.match(text):
            self.fault(line_no, "%s: not an I%d field: %r" % (what, len(text), text))
            return None
        return int(text)

    def check(self):
        try:
            with open(self.path, "r", newline="") as f:
                lines = f.read().split("\n")
        except OSError as e:
            self.fault(0, "cannot read: %s" % e)
            return self.faults
        if lines and lines[-1] == "":
            lines.pop()
        for i, line in enumerate(lines, 1):
            if "\r" in line:
                self.fault(i, "carriage return in the line")
            if len(line) > 80:
                self.fault(i, "line longer than 80 characters (%d)" % len(line))
        if not lines:
            self.fault(0, "empty file")
            return self.faults
        first = lines[0].ljust(80)
        if first[60:80].rstrip() != "RINEX VERSION / TYPE":
            self.fault(1, "first line is not RINEX VERSION / TYPE")
            return self.faults
        version_text = first[0:9]
        if not fixed(version_text, 2):
            self.fault(1, "version: not an F9.2 field: %r" % version_text)
            return self.faults
        version = float(version_text)
        if version < 2.095 or version > 2.115:
            self.fault(1, "version %.2f is not 2.10 or 2.11" % version)
        if first[9:20].strip():
            self.fault(1, "columns 10-20 of the version line are not blank")
        file_type = first[20]
        if file_type == "O":
            self.check_obs(lines)
        elif file_type in NAV_ORBIT_LINES:
            self.check_nav(lines, file_type)
        else:
            self.fault(1, "file type %r is not O, N, G or H" % file_type)
        return self.faults

    # ---- observation files ----

    def check_obs(self, lines):
        first = lines[0].ljust(80)
        file_system = first[40]
        if file_system not in "GRESM ":
            self.fault(1, "satellite system %r of the version line is not G, R, E, S or M" % file_system)
        seen = ["RINEX VERSION / TYPE"]
        types = []
        type_count = None
        i = 1
        while i < len(lines):
            line = lines[i].ljust(80)
            label = line[60:80].rstrip()
            no = i + 1
            if label not in OBS_LABELS:
                self.fault(no, "header label %r is not one of RINEX 2.11" % label)
            seen.append(label)
            if label == "APPROX POSITION XYZ" or label == "ANTENNA: DELTA H/E/N":
                for k in range(3):
                    if not fixed(line[14 * k:14 * k + 14], 4):
                        self.fault(no, "%s: field %d is not F14.4: %r" % (label, k + 1, line[14 * k:14 * k + 14]))
            elif label == "WAVELENGTH FACT L1/2":
                l1 = self.int_field(no, line[0:6], "L1 wavelength factor")
                l2 = self.int_field(no, line[6:12], "L2 wavelength factor", blank_ok=True)
                if l1 not in (None, 1, 2) or l2 not in (None, 0, 1, 2):
                    self.fault(no, "wavelength factors must be 1 or 2 (L2 also 0)")
            elif label == "# / TYPES OF OBSERV":
                continued = type_count is not None and len(types) < type_count
                if not continued:
                    type_count = self.int_field(no, line[0:6], "number of observation types")
                    if type_count is None:
                        type_count = 0
                elif line[0:6].strip():
                    self.fault(no, "continued type list: columns 1-6 are not blank")
                for k in range(9):
                    if len(types) >= type_count:
                        if line[6 + 6 * k:12 + 6 * k].strip():
                            self.fault(no, "more types listed than counted")
                        continue
                    field = line[6 + 6 * k:12 + 6 * k]
                    if field[0:4].strip():
                        self.fault(no, "type field %r: columns before the type are not blank" % field)
                    t = field[4:6]
                    if not any(type_defined(s, t) for s in BANDS):
                        self.fault(no, "observation type %r is not defined in RINEX 2" % t)
                    types.append(t)
            elif label == "INTERVAL":
                if not fixed(line[0:10], 3):
                    self.fault(no, "INTERVAL: not an F10.3 field: %r" % line[0:10])
            elif label in ("TIME OF FIRST OBS", "TIME OF LAST OBS"):
                for k in range(5):
                    self.int_field(no, line[6 * k:6 * k + 6], "%s field %d" % (label, k + 1))
                if not fixed(line[30:43], 7):
                    self.fault(no, "%s seconds: not an F13.7 field: %r" % (label, line[30:43]))
                if line[43:48].strip():
                    self.fault(no, "%s: columns 44-48 are not blank" % label)
                if line[48:51] not in ("GPS", "GLO", "GAL", "   "):
                    self.fault(no, "%s: time system %r is not GPS, GLO or GAL" % (label, line[48:51]))
            elif label == "LEAP SECONDS":
                self.int_field(no, line[0:6], "leap seconds")
            i += 1
            if label == "END OF HEADER":
                break
        else:
            self.fault(len(lines), "no END OF HEADER")
            return
        for label in OBS_REQUIRED:
            if label not in seen:
                self.fault(1, "header record %s is missing" % label)
        if type_count is not None and len(types) != type_count:
            self.fault(1, "%d observation types counted, %d listed" % (type_count, len(types)))
        self.check_obs_body(lines, i, types)

    def check_epoch_time(self, no, line):
        if not RE_I22.match(line[1:3]):
            self.fault(no, "epoch year: not an I2.2 field: %r" % line[1:3])
        names = ("month", "day", "hour", "minute")
        for k in range(4):
            self.int_field(no, line[4 + 3 * k:6 + 3 * k], "epoch " + names[k])
            if line[3 + 3 * k] != " ":
                self.fault(no, "epoch %s: no blank before the field" % names[k])
        if not fixed(line[15:26], 7):
            self.fault(no, "epoch seconds: not an F11.7 field: %r" % line[15:26])

    def sat_id(self, no, text):
        system = "G" if text[0] == " " else text[0]
        if system not in BANDS:
            self.fault(no, "satellite %r: system not defined in RINEX 2" % text)
            return None
        if not RE_INT.match(text[1:3]) or int(text[1:3]) < 1:
            self.fault(no, "satellite %r: number not an I2 field of 1..99" % text)
            return None
        return system

    def check_obs_body(self, lines, i, types):
        lines_per_sat = max(1, (len(types) + 4) // 5)
        while i < len(lines):
            no = i + 1
            line = lines[i].ljust(80)
            if line[26:28] != "  " or not line[28].isdigit():
                self.fault(no, "epoch line expected: epoch flag not at column 29: %r" % lines[i])
                return
            flag = int(line[28])
            count = self.int_field(no, line[29:32], "number of satellites or special records")
            if count is None:
                return
            if flag in (0, 1, 6) or line[1:26].strip():
                self.check_epoch_time(no, line)
            if flag > 6:
                self.fault(no, "epoch flag %d is not 0..6" % flag)
            if line[68:80].strip() and not fixed(line[68:80], 9):
                self.fault(no, "receiver clock offset: not an F12.9 field: %r" % line[68:80])
            i += 1
            if flag in (2, 3, 4, 5):
                for k in range(count):
                    if i >= len(lines):
                        self.fault(len(lines), "special records cut short")
                        return
                    special = lines[i].ljust(80)
                    if special[60:80].rstrip() not in OBS_LABELS:
                        self.fault(i + 1, "special record without a header label: %r" % lines[i])
                    i += 1
                continue
            systems = []
            cur, pos = line, 32
            for k in range(count):
                if pos >= 68:
                    if i >= len(lines):
                        self.fault(len(lines), "satellite list cut short")
                        return
                    cur = lines[i].ljust(80)
                    if cur[0:32].strip():
                        self.fault(i + 1, "satellite list continuation: columns 1-32 are not blank")
                    i += 1
                    pos = 32
                systems.append(self.sat_id(no, cur[pos:pos + 3]))
                pos += 3
            for system in systems:
                for k in range(lines_per_sat):
                    if i >= len(lines):
                        self.fault(len(lines), "observations cut short")
                        return
                    data_no = i + 1
                    data = lines[i].ljust(80)
                    for f in range(5):
                        j = 5 * k + f
                        field = data[16 * f:16 * f + 16]
                        if j >= len(types):
                            if field.strip():
                                self.fault(data_no, "a value beyond the types of the header")
                            continue
                        value, lli, ssi = field[0:14], field[14], field[15]
                        if value.strip() and not fixed(value, 3):
                            self.fault(data_no, "%s: not an F14.3 field: %r" % (types[j], value))
                        if lli not in " 01234567":
                            self.fault(data_no, "%s: loss-of-lock indicator %r is not 0..7" % (types[j], lli))
                        if ssi not in " 0123456789":
                            self.fault(data_no, "%s: signal strength %r is not 0..9" % (types[j], ssi))
                        if not value.strip() and ssi != " ":
                            self.fault(data_no, "%s: signal strength given for a missing value" % types[j])
                        if value.strip() and system and not type_defined(system, types[j]):
                            self.fault(data_no, "%s: a value of a type system %s does not have" % (types[j], system))
                    i += 1

    # ---- navigation files ----

    def d19(self, no, text, what):
        if not RE_D1912.match(text):
            self.fault(no, "%s: not a D19.12 field: %r" % (what, text))

    def check_nav(self, lines, file_type):
        labels = NAV_LABELS[file_type]
        i = 1
        while i < len(lines):
            line = lines[i].ljust(80)
            label = line[60:80].rstrip()
            no = i + 1
            if label not in labels:
                self.fault(no, "header label %r is not one of a RINEX 2.11 %s file" % (label, file_type))
            if label in ("ION ALPHA", "ION BETA"):
                for k in range(4):
                    if not re.match(r"^ *-?\d?\.\d{4}[DdEe][-+]\d\d$", line[2 + 12 * k:14 + 12 * k]):
                        self.fault(no, "%s field %d: not a D12.4 field" % (label, k + 1))
            elif label == "DELTA-UTC: A0,A1,T,W":
                self.d19(no, line[3:22], "A0")
                self.d19(no, line[22:41], "A1")
                self.int_field(no, line[41:50], "reference time T")
                self.int_field(no, line[50:59], "reference week W")
            elif label == "LEAP SECONDS":
                self.int_field(no, line[0:6], "leap seconds")
            i += 1
            if label == "END OF HEADER":
                break
        else:
            self.fault(len(lines), "no END OF HEADER")
            return
        orbit_lines = NAV_ORBIT_LINES[file_type]
        while i < len(lines):
            no = i + 1
            line = lines[i].ljust(80)
            prn = self.int_field(no, line[0:2], "satellite number")
            if prn is not None and not 1 <= prn <= 99:
                self.fault(no, "satellite number %d is not 1..99" % prn)
            if not RE_I22.match(line[3:5]):
                self.fault(no, "epoch year: not an I2.2 field: %r" % line[3:5])
            for k, what in enumerate(("month", "day", "hour", "minute")):
                if line[2 + 3 * k + 3] != " ":
                    self.fault(no, "epoch %s: no blank before the field" % what)
                self.int_field(no, line[6 + 3 * k:8 + 3 * k], "epoch " + what)
            if not fixed(line[17:22], 1):
                self.fault(no, "epoch seconds: not an F5.1 field: %r" % line[17:22])
            for k in range(3):
                self.d19(no, line[22 + 19 * k:41 + 19 * k], "epoch line value %d" % (k + 1))
            i += 1
            for k in range(orbit_lines):
                if i >= len(lines):
                    self.fault(len(lines), "navigation record cut short")
                    return
                orbit = lines[i].ljust(80)
                if orbit[0:3].strip():
                    self.fault(i + 1, "orbit line: columns 1-3 are not blank")
                for f in range(4):
                    field = orbit[3 + 19 * f:22 + 19 * f]
                    # The last line of a record may end early (spare fields).
                    if k == orbit_lines - 1 and f >= 1 and not field.strip():
                        continue
                    self.d19(i + 1, field, "orbit line %d value %d" % (k + 1, f + 1))
                i += 1


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    faults = []
    for path in argv[1:]:
        faults.extend(Checker(path).check())
    try:
        for f in faults:
            print(f)
    except BrokenPipeError:
        pass
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
