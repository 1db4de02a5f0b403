#!/usr/bin/python3
# Prints every cell of a workbook as "SHEET<TAB>CELL<TAB>TYPE<TAB>VALUE<TAB>FORMAT", one a line,
# as a spreadsheet reads them (openpyxl).
import sys
import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            v = c.value.isoformat() if hasattr(c.value, "isoformat") else repr(c.value)
            print("\t".join([ws.title, c.coordinate, type(c.value).__name__, v, c.number_format]))
