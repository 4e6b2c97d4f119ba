"""Plots the field rates and the water cut of a run from its CASE.csv summary.

usage: plot_summary.py CASE.csv PICTURE.png
"""
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import pandas as pd

summary = pd.read_csv(sys.argv[1], parse_dates=["DATE"])
figure, rates = plt.subplots(figsize=(9, 5), dpi=100)
rates.plot(summary["DATE"], summary["FOPR"], color="tab:green", label="oil production (FOPR)")
rates.plot(summary["DATE"], summary["FWPR"], color="tab:blue", label="water production (FWPR)")
rates.plot(summary["DATE"], summary["FWIR"], color="tab:blue", linestyle="--",
           label="water injection (FWIR)")
rates.set_ylabel("rate, STB/day")
rates.set_ylim(bottom=0)
cut = rates.twinx()
cut.plot(summary["DATE"], summary["FWCT"], color="tab:red", label="water cut (FWCT)")
cut.set_ylabel("water cut")
cut.set_ylim(0, 1)
lines = rates.get_legend_handles_labels()[0] + cut.get_legend_handles_labels()[0]
rates.legend(lines, [line.get_label() for line in lines], loc="center left")
rates.set_title("Field rates and water cut, one point per time step")
rates.grid(alpha=0.3)
figure.tight_layout()
figure.savefig(sys.argv[2])
