"""Prints every array of a binary keyword file as opm-common's EclFile reads it, one array a line:
"NAME TYPE COUNT values...", numbers as Python writes them, strings between bars (|text|).

usage: dump_arrays.py FILE
"""
import sys

from opm.io.ecl import EclFile

arrays = EclFile(sys.argv[1])
for name, kind, count in arrays.arrays:
    kind = kind.name
    if kind == "MESS":
        values = []
    elif kind in ("CHAR", "C0nn"):
        values = ["|%s|" % v for v in arrays[name]]
    elif kind == "LOGI":
        values = ["1" if v else "0" for v in arrays[name]]
    else:
        values = [repr(float(v)) if kind != "INTE" else str(int(v)) for v in arrays[name]]
    print(" ".join([name, kind, str(count)] + values))
