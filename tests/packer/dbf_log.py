"""Makes and reads logs with Debian's dBase libraries, for the packer's end-to-end test.

    dbf_log.py make DIR    writes R7vt.DBF and R7vt.DBT in DIR with python3-dbf: 60
                           records with texts of many lengths, every third one and
                           the last two deleted
    dbf_log.py dump DIR    prints, with python3-dbfread, one JSON object: the live
                           records (every field, the text included) and the number of
                           deleted records still in the table
"""
import json
import sys

FIELDS = ('FN01 C(5); FN02 C(8); FN03 C(20); FN04 C(20); FN05 C(20); FN06 C(20); '
          'FN07 C(30); FN08 C(55); FN17 C(40); MEMOFLD M')


def text_of(n):
    words = ['sysop', 'node', 'modem', 'carrier', 'files', 'echo', 'door', 'chat']
    lines = []
    length = (n * 137) % 3000
    line = ''
    i = 0
    while sum(len(l) + 2 for l in lines) + len(line) < length:
        word = words[(n + i) % len(words)]
        i += 1
        if len(line) + len(word) + 1 > 70:
            lines.append(line)
            line = word
        else:
            line = (line + ' ' + word).strip()
    lines.append(line + ' #%d' % n)
    return '\r\n'.join(lines)


def make(directory):
    import dbf
    table = dbf.Table(directory + '/R7vt.DBF', FIELDS, dbf_type='db3')
    table.open(dbf.READ_WRITE)
    count = 60
    for n in range(1, count + 1):
        table.append(('%05d' % n, '06/15/24', 'Caller %d' % n, 'City', 'Board', 'Phone',
                      'Subject %d' % n, 'Note', 'key%d' % (n % 4), text_of(n)))
    for n, record in enumerate(table, start=1):
        if n % 3 == 0 or n > count - 2:
            dbf.delete(record)
    table.close()


def dump(directory):
    import dbfread
    table = dbfread.DBF(directory + '/R7vt.DBF', load=True, char_decode_errors='strict')
    records = [dict(r) for r in table.records]
    json.dump({'live': records, 'deleted': len(table.deleted)}, sys.stdout, sort_keys=True)


if __name__ == '__main__':
    {'make': make, 'dump': dump}[sys.argv[1]](sys.argv[2])
