"""Reads a run's CASE.csv with Python's csv module and its CASE.SMSPEC/CASE.UNSMRY with
opm-common's summary reader, and checks that they hold the same vectors, values, dates and units.

usage: check_summary.py CASE FIELD|METRIC

Prints one line per fault and ends with "REPORT TIMES t0 t1 ..." (the times of the report steps
as the summary reader groups them); exits with 1 when any fault was found.
"""
import csv
import datetime
import sys

import numpy as np
from opm.io.ecl import EclFile, ESmry

case, units = sys.argv[1], sys.argv[2]
faults = []

with open(case + ".csv", newline="") as f:
    rows = list(csv.reader(f))
header, rows = rows[0], rows[1:]
columns = {name: [row[k] for row in rows] for k, name in enumerate(header)}
if header[:2] != ["DATE", "DAYS"]:
    faults.append("the CSV header starts with %s" % header[:2])

def summary_key(name):
    """The summary reader's key of a CSV column: blocks get their layer, "BPR:3,2,1"."""
    return name + ",1" if name.startswith("B") else name

smry = ESmry(case + ".SMSPEC")
expected_keys = {summary_key(n) for n in header[2:]} | {"TIME", "YEARS"}
if set(smry.keys()) != expected_keys:
    faults.append("summary keys %s, CSV columns %s" % (sorted(smry.keys()), sorted(expected_keys)))

days = np.array([float(d) for d in columns["DAYS"]])
if len(smry["TIME"]) != len(rows):
    faults.append("%d summary steps, %d CSV rows" % (len(smry["TIME"]), len(rows)))
else:
    if not np.array_equal(smry["TIME"], days.astype(np.float32)):
        faults.append("TIME differs from DAYS")
    if not np.array_equal(smry["YEARS"], (days / 365.25).astype(np.float32)):
        faults.append("YEARS differs from DAYS / 365.25")
    for name in header[2:]:
        key = summary_key(name)
        if key not in smry:
            continue
        csv_values = np.array([float(v) for v in columns[name]]).astype(np.float32)
        if not np.array_equal(smry[key], csv_values):
            k = int(np.argmax(smry[key] != csv_values))
            faults.append("%s at row %d: summary %r, CSV %r" % (key, k, smry[key][k], csv_values[k]))

start = smry.start_date
for date, t in zip(columns["DATE"], days):
    day = (start + datetime.timedelta(days=float(t))).date().isoformat()
    if date != day:
        faults.append("DATE %s at %s days, the summary's start date gives %s" % (date, t, day))
        break

smspec_file = EclFile(case + ".SMSPEC")
rate, volume, pressure = {"FIELD": ("STB/DAY", "STB", "PSIA"),
                          "METRIC": ("SM3/DAY", "SM3", "KGF/CM2")}[units]
def expected_unit(keyword):
    if keyword == "TIME":
        return "DAYS"
    if keyword == "YEARS":
        return "YEARS"
    if keyword in ("BPR", "FPR", "WBHP"):
        return pressure
    if keyword in ("BSWAT", "FWCT", "WWCT"):
        return ""
    return volume if keyword.endswith("T") else rate
for keyword, unit in zip(smspec_file["KEYWORDS"], smspec_file["UNITS"]):
    if unit.strip() != expected_unit(keyword.strip()):
        faults.append("%s has the unit %r" % (keyword, unit))

for fault in faults:
    print(fault)
print("REPORT TIMES " + " ".join(repr(float(t)) for t in smry["TIME", True]))
sys.exit(1 if faults else 0)
