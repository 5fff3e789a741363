"""Writes a log whose fields and texts are full of terminal control sequences, with
python3-dbf (an independent dBase writer):

    hostile_log.py DIR

R7vt.DBF and R7vt.DBT in DIR hold two entries owned by "sysop" in the clear. Their
names, from, comment and subject fields and their texts carry ESC, CSI, OSC and DCS
sequences, a lone CSI byte (9Bh) and a BEL.
"""
import sys

import dbf

FIELDS = ('FN01 C(5); FN02 C(8); FN03 C(20); FN04 C(20); FN05 C(20); FN06 C(20); '
          'FN07 C(30); FN08 C(55); FN17 C(40); MEMOFLD M')

ENTRIES = [
    ('00001', '06/15/24', 'zz\x1b[6nB\x1b]2;X\x1b\\C', 'f\x1b[2J\x1b[Hg', '555\xa26n', '',
     'c\x1b[38;5;196mRED\x1b[0m', 's\x1bP1$qm\x1b\\ \x1b]0;OWNED\x07 end', 'sysop',
     'qq \x1b[38;5;196mRED\x1b[0m \x1b]0;OWNED\x1b\\ x\r\n\x1b[2J\x1b[1;1H\x1b[?25l second\r\n'
     'third \x1b[5n\x1bc done'),
    ('00002', '06/16/24', 'zz plain', 'Leeds', '', '', '', 'plain', 'sysop', 'qq plain'),
]


def main(directory):
    table = dbf.Table(directory + '/R7vt.DBF', FIELDS, dbf_type='db3', codepage='cp437')
    table.open(dbf.READ_WRITE)
    for entry in ENTRIES:
        table.append(entry)
    table.close()


if __name__ == '__main__':
    main(sys.argv[1])
