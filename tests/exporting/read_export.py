#!/usr/bin/env python3
"""Reads an exported file with a real reader and prints what it holds as JSON, for tst_export.

    read_export.py csv FILE    the rows as Python's csv module reads them with ';' (BOM and
                               line ends reported apart)
    read_export.py xlsx FILE   every sheet as openpyxl reads it: values (dates as GG.AA.YYYY),
                               formulas, cached formula values, number formats
    read_export.py layout FILE the frozen cell, the column widths and the bold titles of every
                               sheet (a full load: slow on big files)

Exit code 3 when the reader is missing, so that the test can tell that from a bad file.
"""
import csv
import datetime
import io
import json
import re
import sys


def read_csv(path):
    with open(path, 'rb') as f:
        raw = f.read()
    bom = raw.startswith(b'\xef\xbb\xbf')
    text = raw.decode('utf-8-sig')
    rows = list(csv.reader(io.StringIO(text, newline=''), delimiter=';', quotechar='"', strict=True))
    # Every record ends in CR LF; a bare LF may only stand inside a quoted field.
    line_ends_crlf = raw.endswith(b'\r\n') and raw.count(b'\r\n') >= len(rows)
    return {'bom': bom, 'crlf': line_ends_crlf, 'rows': rows}


def cell_value(value):
    if isinstance(value, datetime.datetime):
        return {'date': value.strftime('%d.%m.%Y')}
    if isinstance(value, str):
        # A control character in a cell is stored as _xHHHH_ (ECMA-376, ST_Xstring), as
        # spreadsheets write and read it; openpyxl 3.0 hands the escape on as it stands.
        return re.sub(r'_x([0-9A-Fa-f]{4})_', lambda m: chr(int(m.group(1), 16)), value)
    return value


def openpyxl_module():
    try:
        import openpyxl
    except ImportError:
        sys.exit(3)
    return openpyxl


def read_xlsx(path):
    openpyxl = openpyxl_module()
    formulas = openpyxl.load_workbook(path, read_only=True)
    cached = openpyxl.load_workbook(path, read_only=True, data_only=True)
    sheets = []
    for ws in formulas.worksheets:
        wc = cached[ws.title]
        rows, values, formats = [], [], []
        for row, crow in zip(ws.iter_rows(), wc.iter_rows()):
            rows.append([cell_value(c.value) for c in row])
            values.append([cell_value(c.value) for c in crow])
            formats.append([getattr(c, 'number_format', None) for c in row])
        sheets.append({'name': ws.title, 'rows': rows, 'cached': values, 'formats': formats})
    return {'sheets': sheets}


def read_layout(path):
    book = openpyxl_module().load_workbook(path)
    sheets = []
    for ws in book.worksheets:
        widths = {k: v.width for k, v in ws.column_dimensions.items() if v.width}
        sheets.append({'name': ws.title, 'freeze': ws.freeze_panes, 'widths': widths,
                       'bold_header': all(c.font.b for c in ws[1] if c.value is not None)})
    return {'sheets': sheets}


def main():
    readers = {'csv': read_csv, 'xlsx': read_xlsx, 'layout': read_layout}
    if len(sys.argv) != 3 or sys.argv[1] not in readers:
        sys.exit(__doc__)
    result = readers[sys.argv[1]](sys.argv[2])
    json.dump(result, sys.stdout, ensure_ascii=False)


main()
