"""Reads a run's CASE.EGRID, CASE.INIT and CASE.UNRST with opm-common's readers and prints what
they hold, one item a line, for the tests to compare with the run's own files.

usage: dump_grid.py CASE

Lines: "DIMENSION nx ny nz", "ACTIVE n", "CORNERS i j x1..x8 y1..y8 z1..z8" for the first and the
last block, "VOLUMES v..." of every block, "INIT NAME values..." for PORO, PERMX, PERMY, PORV, "ACTNUM values...",
"STEPS s...", then per report step s "TIME s days", "DATE s year month day step" (the header's date and report step) and
"STEP s NAME values..." for PRESSURE and SWAT.
"""
import sys

from opm.io.ecl import EGrid, EclFile, ERst

case = sys.argv[1]

def line(*items):
    print(" ".join(repr(float(x)) if not isinstance(x, (str, int)) else str(x) for x in items))

grid = EGrid(case + ".EGRID")
nx, ny, nz = grid.dimension
line("DIMENSION", nx, ny, nz)
line("ACTIVE", grid.active_cells)
for i, j in ((0, 0), (nx - 1, ny - 1)):
    x, y, z = grid.xyz_from_ijk(i, j, 0)
    line("CORNERS", i, j, *x, *y, *z)
line("VOLUMES", *grid.cellvolumes())
line("ACTNUM", *[int(v) for v in EclFile(case + ".EGRID")["ACTNUM"]])

init = EclFile(case + ".INIT")
for name in ("PORO", "PERMX", "PERMY", "PORV"):
    line("INIT", name, *init[name])

rst = ERst(case + ".UNRST")
line("STEPS", *[int(s) for s in rst.report_steps])
for s in rst.report_steps:
    line("TIME", int(s), rst["DOUBHEAD", s][0])
    head = rst["INTEHEAD", s]
    line("DATE", int(s), int(head[66]), int(head[65]), int(head[64]), int(head[67]))
    for name in ("PRESSURE", "SWAT"):
        line("STEP", int(s), name, *rst[name, s])
