"""Prints the live records of the log in a directory as python3-dbfread reads them.

    read_log.py DIR

One line per field: the record's position from 1, the field's name and its value as
hex bytes (Latin-1, so every byte stands for itself). MEMOFLD is the memo's text; a
further line MEMOBLOCK holds the raw field, the memo's block number as stored.
"""
import sys

import dbfread


def main(directory):
    path = directory + '/R7vt.DBF'
    parsed = dbfread.DBF(path, encoding='latin-1', char_decode_errors='strict', load=True)
    raw = dbfread.DBF(path, raw=True, load=True)
    for n, (record, raw_record) in enumerate(zip(parsed.records, raw.records), start=1):
        for name, value in record.items():
            text = value if isinstance(value, str) else ''
            print(n, name, text.encode('latin-1').hex())
        print(n, 'MEMOBLOCK', raw_record['MEMOFLD'].hex())


if __name__ == '__main__':
    main(sys.argv[1])
