"""Prints every record of the log in a directory as python3-dbfread reads it, the
deleted ones too.

    nodes_log.py DIR

One line per field: "live" or "deleted", the record's FN01, the field's name and its
value as hex bytes (Latin-1, so every byte stands for itself). MEMOFLD is the text.
"""
import sys

import dbfread


def main(directory):
    table = dbfread.DBF(directory + '/R7vt.DBF', encoding='latin-1',
                        char_decode_errors='strict', load=True)
    for kind, records in (('live', table.records), ('deleted', table.deleted)):
        for record in records:
            number = record['FN01']
            for name, value in record.items():
                text = value if isinstance(value, str) else ''
                print(kind, number, name, text.encode('latin-1').hex() or '-')


if __name__ == '__main__':
    main(sys.argv[1])
