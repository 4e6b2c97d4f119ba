"""Renders the water saturation of the last step of a .pvd series with ParaView (run it with
pvpython), the null blocks left out.

usage: pvpython render_saturation.py CASE.pvd PICTURE.png
"""
import sys

from paraview.simple import (ColorBy, CreateView, GetColorTransferFunction, GetScalarBar,
                             PVDReader, ResetCamera, SaveScreenshot, Show, Text)

series = PVDReader(FileName=sys.argv[1])
last = series.TimestepValues[-1]
view = CreateView("RenderView")
view.ViewSize = [900, 800]
view.ViewTime = last
view.UseColorPaletteForBackground = 0
view.Background = [1.0, 1.0, 1.0]
view.OrientationAxesVisibility = 0
view.InteractionMode = "2D"
display = Show(series, view)
ColorBy(display, ("CELLS", "WaterSaturation"))
saturation = GetColorTransferFunction("WaterSaturation")
saturation.ApplyPreset("Blue Orange (divergent)", True)
saturation.RescaleTransferFunction(0.2, 0.8)
display.SetScalarBarVisibility(view, True)
bar = GetScalarBar(saturation, view)
bar.Title = "water saturation"
bar.ComponentTitle = ""
bar.TitleColor = bar.LabelColor = [0.1, 0.1, 0.1]
title = Show(Text(Text="Water saturation after %g days" % last), view)
title.Color = [0.1, 0.1, 0.1]
title.WindowLocation = "Upper Center"
ResetCamera(view)
SaveScreenshot(sys.argv[2], view, ImageResolution=[900, 800])
