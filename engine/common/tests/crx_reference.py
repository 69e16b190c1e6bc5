#!/usr/bin/env python3
"""Reference compact RINEX (Hatanaka) coder used as test truth.

A second, independent implementation of the published compact RINEX format
(CRINEX 1.0 for RINEX 2, CRINEX 3.0 for RINEX 3/4), written plainly and
without any speed concern:

  crx_reference.py encode RINEX_IN CRX_OUT   compress a real RINEX obs file
  crx_reference.py decode CRX_IN RINEX_OUT   expand a compact RINEX file

The encoder varies the difference order per arc (1 to 5) and restarts the
epoch-line differencing every 7 epochs, so that a decoder under test meets
every form the format allows.
"""
import sys
from decimal import Decimal


def text_diff(old, new):
    """New text as a difference against old: ' ' same, '&' space, else the char."""
    out = []
    for i in range(max(len(old), len(new))):
        o = old[i] if i < len(old) else ' '
        n = new[i] if i < len(new) else ' '
        out.append(' ' if o == n else ('&' if n == ' ' else n))
    return ''.join(out).rstrip(' ')


def text_apply(old, diff):
    res = list(old.ljust(len(diff)))
    for i, c in enumerate(diff):
        if c == ' ':
            continue
        res[i] = ' ' if c == '&' else c
    return ''.join(res)


def scaled(text, decimals):
    return int(Decimal(text).scaleb(decimals))


def fixed(value, decimals, width):
    sign = '-' if value < 0 else ''
    v = abs(value)
    s = '%s%d.%0*d' % (sign, v // 10 ** decimals, decimals, v % 10 ** decimals)
    if len(s) > width:
        raise ValueError('value too wide')
    return s.rjust(width)


class EncArc:
    def __init__(self):
        self.diffs = None  # None: no arc

    def encode(self, value, order):
        if value is None:
            self.diffs = None
            return ''
        if self.diffs is None:
            self.order = order
            self.diffs = [value]
            return '%d&%d' % (order, value)
        k = min(len(self.diffs), self.order)
        new = [value]
        for j in range(1, k + 1):
            new.append(new[j - 1] - self.diffs[j - 1])
        self.diffs = new[:self.order + 1]
        return str(new[k])


class DecArc:
    def __init__(self):
        self.diffs = None

    def decode(self, field):
        if '&' in field:
            order, value = field.split('&')
            self.order = int(order)
            self.diffs = [int(value)]
            return self.diffs[0]
        if self.diffs is None:
            raise ValueError('difference without an arc')
        k = min(len(self.diffs), self.order)
        new = [0] * (k + 1)
        new[k] = int(field)
        for j in range(k - 1, -1, -1):
            new[j] = self.diffs[j] + new[j + 1]
        self.diffs = new
        return new[0]


def read_header(lines):
    """Header lines up to END OF HEADER, the RINEX major version and types."""
    header = []
    ntypes = {}
    i = 0
    while True:
        line = lines[i]
        i += 1
        header.append(line)
        label = line[60:80].rstrip()
        if label == 'RINEX VERSION / TYPE':
            major = int(float(line[:9]))
        update_types(line, ntypes)
        if label == 'END OF HEADER':
            return header, major, ntypes, i


def update_types(line, ntypes):
    label = line[60:80].rstrip()
    if label == '# / TYPES OF OBSERV' and line[:6].strip():
        ntypes['*'] = int(line[:6])
    elif label == 'SYS / # / OBS TYPES' and line[0] != ' ':
        ntypes[line[0]] = int(line[3:6])


def ntype_of(ntypes, sat):
    return ntypes['*'] if '*' in ntypes else ntypes[sat[0]]


def encode(lines):
    header, major, ntypes, i = read_header(lines)
    v3 = major >= 3
    out = ['%-20s%-40s%s' % ('3.0' if v3 else '1.0', 'COMPACT RINEX FORMAT', 'CRINEX VERS   / TYPE'),
           '%-60s%s' % ('crx_reference.py', 'CRINEX PROG / DATE')]
    out += header
    sat_at = 41 if v3 else 32
    prev_text = ''
    reset = True
    clock = EncArc()
    arcs, flags = {}, {}
    prev_sats = set()
    epoch_no = 0
    while i < len(lines):
        line = lines[i]
        i += 1
        if not line.strip():
            continue
        flag = line[31 if v3 else 28]
        count = int(line[32:35] if v3 else line[29:32])
        if flag in '2345':
            out.append(line if v3 else '&' + line[1:])
            for _ in range(count):
                out.append(lines[i])
                update_types(lines[i], ntypes)
                i += 1
            reset = True
            continue
        if v3:
            sats = [lines[i + k][:3] for k in range(count)]
            clock_text = line[41:56].strip()
        else:
            sats = []
            rest = line
            while True:
                sats += [rest[32 + 3 * k:35 + 3 * k] for k in range(min(12, count - len(sats)))]
                if len(sats) >= count:
                    break
                rest = lines[i]
                i += 1
            clock_text = line[68:80].strip()
        text = line[:sat_at].ljust(sat_at) + ''.join(sats)
        if reset or epoch_no % 7 == 0:
            out.append(text if v3 else '&' + text[1:])
        else:
            out.append(text_diff(prev_text, text))
        prev_text = text
        reset = False
        out.append(clock.encode(scaled(clock_text, 12 if v3 else 9) if clock_text else None, 2))
        for k, sat in enumerate(sats):
            n = ntype_of(ntypes, sat)
            if v3:
                record = lines[i][3:].ljust(16 * n)
                i += 1
            else:
                record = ''
                for _ in range((n + 4) // 5):
                    record += lines[i].ljust(80)[:80]
                    i += 1
            if sat not in prev_sats:
                arcs[sat] = [EncArc() for _ in range(n)]
                flags[sat] = ' ' * (2 * n)
            fields = []
            for j in range(n):
                value = record[16 * j:16 * j + 14].strip()
                order = 1 + (epoch_no // 11 + k + j) % 5
                fields.append(arcs[sat][j].encode(scaled(value, 3) if value else None, order))
            new_flags = ''.join(record[16 * j + 14:16 * j + 16] for j in range(n))
            fdiff = text_diff(flags[sat], new_flags)
            flags[sat] = new_flags
            out.append((' '.join(fields) + (' ' + fdiff if fdiff else '')).rstrip(' '))
        prev_sats = set(sats)
        epoch_no += 1
    return out


def decode(lines):
    if lines[0][60:80].rstrip() != 'CRINEX VERS   / TYPE':
        raise ValueError('not compact RINEX')
    v3 = lines[0][:20].strip().startswith('3')
    header, major, ntypes, i = read_header(lines[2:])
    i += 2
    out = list(header)
    sat_at = 41 if v3 else 32
    text = ''
    clock = DecArc()
    arcs, flags = {}, {}
    prev_sats = set()
    while i < len(lines):
        line = lines[i]
        i += 1
        if line and line[0] == ('>' if v3 else '&'):
            text = ''
        text = text_apply(text, line)
        flag = text[31 if v3 else 28]
        count = int(text[32:35] if v3 else text[29:32])
        if flag in '2345':
            out.append(text.rstrip())
            for _ in range(count):
                out.append(lines[i])
                update_types(lines[i], ntypes)
                i += 1
            text = text.rstrip()
            continue
        text = text[:sat_at + 3 * count].ljust(sat_at + 3 * count)
        sats = [text[sat_at + 3 * k:sat_at + 3 * k + 3] for k in range(count)]
        clock_line = lines[i].strip()
        i += 1
        clk = clock.decode(clock_line) if clock_line else None
        if v3:
            out.append((text[:41] + (fixed(clk, 12, 15) if clk is not None else '')).rstrip())
        else:
            first = text[:32 + 3 * min(count, 12)]
            if clk is not None:
                first = first.ljust(68) + fixed(clk, 9, 12)
            out.append(first.rstrip())
            for k in range(12, count, 12):
                out.append((' ' * 32 + ''.join(sats[k:k + 12])).rstrip())
        for sat in sats:
            n = ntype_of(ntypes, sat)
            if sat not in prev_sats:
                arcs[sat] = [DecArc() for _ in range(n)]
                flags[sat] = ' ' * (2 * n)
            data = lines[i]
            i += 1
            parts = data.split(' ')
            fields = parts[:n] + [''] * max(0, n - len(parts))
            fdiff = ' '.join(parts[n:])
            flags[sat] = text_apply(flags[sat], fdiff)
            cells = []
            for j in range(n):
                value = arcs[sat][j].decode(fields[j]) if fields[j] else None
                cell = fixed(value, 3, 14) if value is not None else ' ' * 14
                cells.append(cell + flags[sat][2 * j:2 * j + 2])
            if v3:
                out.append((sat + ''.join(cells)).rstrip())
            else:
                for k in range(0, n, 5):
                    out.append(''.join(cells[k:k + 5]).rstrip())
        prev_sats = set(sats)
    return out


def main():
    mode, src, dst = sys.argv[1:4]
    with open(src, encoding='latin-1', newline='') as f:
        lines = [l.rstrip('\r\n') for l in f.read().split('\n')]
    if lines and lines[-1] == '':
        lines.pop()
    result = encode(lines) if mode == 'encode' else decode(lines)
    with open(dst, 'w', encoding='latin-1', newline='\n') as f:
        f.write('\n'.join(result) + '\n')


if __name__ == '__main__':
    main()
