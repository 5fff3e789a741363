"""Writes interop.dbf and interop.dbt in the given directory with python3-dbf, an
independent dBase III implementation: three records with memos of varied length, one
record without a memo (a blank memo field), and one marked deleted."""
import sys

import dbf

directory = sys.argv[1]
table = dbf.Table(directory + '/interop.dbf',
                  'FN01 C(5); FN02 C(8); FN08 C(55); FN17 C(40); MEMOFLD M',
                  dbf_type='db3', codepage='cp437')
table.open(dbf.READ_WRITE)
table.append(('00001', '07/14/95', 'First entry', 'owner one', 'Hello memo\r\nsecond line'))
table.append(('00002', '12/31/99', 'Long text', '', 'x' * 700 + '\r\nend'))
table.append({'fn01': '00003', 'fn08': 'No memo at all'})
table.append(('00004', '01/01/00', 'Deleted one', 'owner four', 'gone'))
dbf.delete(table[3])
table.close()
