"""Makes, adds to and reads logs with Debian's dBase libraries, for the door's end-to-end
tests.

    browse_log.py make DIR COUNT [DELETED]
        writes R7vt.DBF and R7vt.DBT in DIR with python3-dbf: COUNT records, those
        numbered in DELETED (e.g. "22-24,59,60") marked deleted. Record n has FN01 its
        number in five digits, FN03 "Caller n", FN17 "me" for odd n and "other" for
        even n, and a text of three lines whose first is "Text of record n".
    browse_log.py append DIR
        adds one record as another node would: the next number, FN03 "Added elsewhere".
    browse_log.py dump DIR
        prints, with python3-dbfread, one JSON object: the FN01 numbers of the live and
        of the deleted records, and each live record's FN03 and text by number.
"""
import json
import sys

FIELDS = ('FN01 C(5); FN02 C(8); FN03 C(20); FN04 C(20); FN05 C(20); FN06 C(20); '
          'FN07 C(30); FN08 C(55); FN17 C(40); MEMOFLD M')


def numbers(listed):
    result = set()
    for part in filter(None, listed.split(',')):
        first, _, last = part.partition('-')
        result.update(range(int(first), int(last or first) + 1))
    return result


def record(n, name):
    owner = 'me' if n % 2 else 'other'
    text = 'Text of record %d\r\nsecond line\r\nthird line' % n
    return ('%05d' % n, '06/15/24', name, 'City', 'Board', 'Phone', 'Subject %d' % n,
            'Note %d' % n, owner, text)


def make(directory, count, deleted=''):
    import dbf
    table = dbf.Table(directory + '/R7vt.DBF', FIELDS, dbf_type='db3')
    table.open(dbf.READ_WRITE)
    for n in range(1, int(count) + 1):
        table.append(record(n, 'Caller %d' % n))
    gone = numbers(deleted)
    for n, row in enumerate(table, start=1):
        if n in gone:
            dbf.delete(row)
    table.close()


def append(directory):
    import dbf
    table = dbf.Table(directory + '/R7vt.DBF')
    table.open(dbf.READ_WRITE)
    table.append(record(len(table) + 1, 'Added elsewhere'))
    table.close()


def dump(directory):
    import dbfread
    table = dbfread.DBF(directory + '/R7vt.DBF', load=True, char_decode_errors='strict')
    live = {int(r['FN01']): {'FN03': r['FN03'], 'text': r['MEMOFLD']} for r in table.records}
    deleted = sorted(int(r['FN01']) for r in table.deleted)
    json.dump({'live': sorted(live), 'deleted': deleted, 'records': live}, sys.stdout,
              sort_keys=True)


if __name__ == '__main__':
    {'make': make, 'append': append, 'dump': dump}[sys.argv[1]](*sys.argv[2:])
