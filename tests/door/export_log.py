"""Writes R7vt.DBF and R7vt.DBT in the given directory with python3-dbf, an independent
dBase III implementation, for the door's export test: four records with every field
filled or blank, texts of several lines, one line longer than 76 characters, an empty
text, and the second record marked deleted."""
import sys

import dbf

FIELDS = ('FN01 C(5); FN02 C(8); FN03 C(20); FN04 C(20); FN05 C(20); FN06 C(20); '
          'FN07 C(30); FN08 C(55); FN17 C(40); MEMOFLD M')

directory = sys.argv[1]
table = dbf.Table(directory + '/R7vt.DBF', FIELDS, dbf_type='db3', codepage='cp437')
table.open(dbf.READ_WRITE)
table.append(('00001', '06/01/24', 'Ann Smith', 'Oslo', '555-1234', '555-9876',
              'First visit', 'Hello board', 'owner one', 'Hello there\r\nSecond line'))
table.append(('00002', '06/02/24', 'Bob', '', '', '', '', 'Deleted entry', '', 'gone'))
table.append(('00003', '06/03/24', 'Cid', 'Bergen', '', '', '', 'Long one', '',
              'x' * 100 + '\r\n\r\nend\r\n'))
table.append(('00004', '06/04/24', 'Dee', '', '', '', '', 'No text', '', ''))
dbf.delete(table[1])
table.close()
