"""Reads a .pvd collection with Python's XML parser and every rectilinear-grid file it names with
VTK's own reader (vtkXMLRectilinearGridReader), and prints what they hold, one item a line.

usage: read_vtk.py CASE.pvd

Lines, per data set k of the collection in its order: "SET k time file", "CELLS k nx ny nz",
"X k coordinates...", "Y k ...", "Z k ...", then "ARRAY k NAME values..." for every cell array.
Exits with 1, after a line saying why, when a file cannot be read.
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

import vtk
from vtk.util.numpy_support import vtk_to_numpy

collection = sys.argv[1]
folder = os.path.dirname(collection)

class ErrorCatcher:
    """Collects the errors and warnings a VTK reader reports instead of printing them."""
    def __init__(self):
        self.messages = []
    def __call__(self, caller, event):
        self.messages.append(event)

def words(values):
    return " ".join(repr(float(v)) for v in values)

root = ElementTree.parse(collection).getroot()
if root.tag != "VTKFile" or root.get("type") != "Collection":
    print("FAULT the collection's root is %s %s" % (root.tag, root.get("type")))
    sys.exit(1)
for k, data_set in enumerate(root.find("Collection").findall("DataSet")):
    name = data_set.get("file")
    print("SET %d %r %s" % (k, float(data_set.get("timestep")), name))
    reader = vtk.vtkXMLRectilinearGridReader()
    catcher = ErrorCatcher()
    for event in ("ErrorEvent", "WarningEvent"):
        reader.AddObserver(event, catcher)
    reader.SetFileName(os.path.join(folder, name))
    reader.Update()
    grid = reader.GetOutput()
    if catcher.messages or reader.GetErrorCode() != 0 or grid.GetNumberOfCells() == 0:
        print("FAULT VTK cannot read %s: %s" % (name, catcher.messages))
        sys.exit(1)
    nx, ny, nz = grid.GetDimensions()
    print("CELLS %d %d %d %d" % (k, max(nx - 1, 1), max(ny - 1, 1), max(nz - 1, 1)))
    for axis, coordinates in (("X", grid.GetXCoordinates()), ("Y", grid.GetYCoordinates()),
                              ("Z", grid.GetZCoordinates())):
        print("%s %d %s" % (axis, k, words(vtk_to_numpy(coordinates))))
    cells = grid.GetCellData()
    for a in range(cells.GetNumberOfArrays()):
        print("ARRAY %d %s %s" % (k, cells.GetArrayName(a), words(vtk_to_numpy(cells.GetArray(a)))))
