"""Prints every record of a table with python3-dbfread, one line each:
deleted flag (0 or 1), then each field, tab-separated; memo fields as hex of their
cp437 bytes. Text fields come as dbfread gives them (trailing blanks stripped)."""
import sys

import dbfread

table = dbfread.DBF(sys.argv[1], encoding='cp437', load=True, char_decode_errors='strict')
for deleted, records in ((0, table.records), (1, table.deleted)):
    for record in records:
        values = []
        for name, value in record.items():
            if table.fields[list(record.keys()).index(name)].type == 'M':
                value = (value or '').encode('cp437').hex()
            values.append(str(value))
        print('\t'.join([str(deleted)] + values))
