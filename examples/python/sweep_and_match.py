#!/usr/bin/python3
"""palvane from Python: a permeability sweep and a SciPy history match.

Runs the quarter five-spot with both wells held to bottom-hole pressures, so that the rates follow
the permeability, with its permeability multiplied by 0.5, 1, 2 and 4 (the four runs at once, in
threads), plots the field's cumulative oil of each, then matches the 20 x 20 twin
experiment with SciPy's L-BFGS-B on the adjoint gradient and plots the objective of each run.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/sweep_and_match.py [PICTURE.png]
"""
import pathlib
import sys
from concurrent.futures import ThreadPoolExecutor

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
from matplotlib.colors import LogNorm
import numpy as np
from scipy.optimize import minimize

import palvane

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent
MULTIPLIERS = [0.5, 1.0, 2.0, 4.0]


def sweep(deck):
    """Field oil per report step for each permeability multiplier, the runs side by side."""
    base = palvane.read_deck(str(deck))
    base.set_control("INJ", "BHP", 4000.0, from_day=0.0)
    base.set_control("PROD", "BHP", 1000.0, from_day=0.0)
    variants = []
    for multiplier in MULTIPLIERS:
        case = base.copy()
        case.permx *= multiplier
        case.permy *= multiplier
        variants.append(case)
    with ThreadPoolExecutor() as pool:
        return list(pool.map(lambda case: case.run(), variants))


def history_match(deck, runs):
    """L-BFGS-B on ln(permeability) with the adjoint gradient; the objective of every run."""
    case = palvane.read_deck(str(deck))
    objectives = []

    def objective(x):
        trial = case.copy()
        trial.permx = trial.permy = np.exp(x).reshape(case.ny, case.nx)
        f, gradient = trial.objective_and_gradient(kinds=["PERMH"])
        objectives.append(f)
        return f, (gradient["PERMH"] * trial.permx).ravel()

    start = np.log(case.permx).ravel()
    result = minimize(objective, start, jac=True, method="L-BFGS-B",
                      bounds=[(np.log(0.01), np.log(10000.0))] * start.size, options={"maxfun": runs})
    return objectives, np.exp(result.x).reshape(case.ny, case.nx)


def main(picture, runs):
    results = sweep(EXAMPLES / "quarter-five-spot-20x20.dat")
    objectives, matched = history_match(EXAMPLES / "twin-match" / "start.dat", runs)

    figure, (oil, match, perm) = plt.subplots(1, 3, figsize=(15, 4.5))
    for multiplier, result in zip(MULTIPLIERS, results):
        oil.plot(result.times, result.summary["FOPT"] / 1e3, marker="o", label=f"k x {multiplier:g}")
    oil.set(title="Quarter five-spot: field oil", xlabel="days", ylabel="FOPT (thousand STB)")
    oil.legend()
    match.semilogy(range(1, len(objectives) + 1), objectives, marker=".")
    match.set(title="Twin experiment: SciPy L-BFGS-B match", xlabel="run", ylabel="objective")
    image = perm.imshow(matched, origin="lower", cmap="viridis", norm=LogNorm(),
                        extent=(0.5, matched.shape[1] + 0.5, 0.5, matched.shape[0] + 0.5))
    perm.set(title="Matched permeability (md)", xlabel="i", ylabel="j")
    figure.colorbar(image, ax=perm)
    figure.tight_layout()
    figure.savefig(picture, dpi=100)
    print(f"field oil at the end: " + ", ".join(
        f"k x {m:g}: {r.summary['FOPT'][-1]:.0f}" for m, r in zip(MULTIPLIERS, results)))
    print(f"objective {objectives[0]:.1f} -> {min(objectives):.1f} in {len(objectives)} runs; {picture}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "sweep_and_match.png",
         int(sys.argv[2]) if len(sys.argv) > 2 else 60)
