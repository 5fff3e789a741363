"""Writes the log of Search's end-to-end tests with python3-dbf (an independent dBase
writer):

    search_log.py DIR

R7vt.DBF and R7vt.DBT in DIR hold four entries; the fourth is deleted. The owner key of
entries 1, 3 and 4 is "sysop" in the clear, as logs written before keys were hashed
have it; entry 2 belongs to "other". Entry 3's FN08 holds an ESC byte.
"""
import sys

import dbf

FIELDS = ('FN01 C(5); FN02 C(8); FN03 C(20); FN04 C(20); FN05 C(20); FN06 C(20); '
          'FN07 C(30); FN08 C(55); FN17 C(40); MEMOFLD M')

ENTRIES = [
    ('00001', '06/15/24', 'Ann Abbott', 'Springfield', '555-1212', '', 'Calls: 12',
     'first visit', 'sysop', 'hello there\r\nthe ZEBRA line\r\nlast line'),
    ('00002', '06/16/24', 'Bert Berger', 'Leeds', '', '', '', 'nothing', 'other',
     'nothing to see'),
    ('00003', '06/17/24', 'Carla Zebrowski', 'Graz', '', '', '', 'esc \x1b[2J here', 'sysop',
     'a zebra crossing'),
    ('00004', '06/18/24', 'Dan Zebra', 'Halifax', '', '', '', 'gone', 'sysop', 'zebra'),
]


def main(directory):
    table = dbf.Table(directory + '/R7vt.DBF', FIELDS, dbf_type='db3', codepage='cp437')
    table.open(dbf.READ_WRITE)
    for entry in ENTRIES:
        table.append(entry)
    dbf.delete(table[3])
    table.close()


if __name__ == '__main__':
    main(sys.argv[1])
