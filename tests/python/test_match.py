"""A history match in a few lines of SciPy: L-BFGS-B on the logarithms of the permeability of the
20 x 20 twin experiment, with the adjoint gradient from objective_and_gradient, reaches the
objective that `palvane match` reaches with as many runs, within 10 %."""
import csv
import subprocess

import numpy as np

RUNS = 60


def scipy_match(palvane, deck, runs):
    from scipy.optimize import minimize

    case = palvane.read_deck(str(deck))

    def objective(x):
        trial = case.copy()
        trial.permx = trial.permy = np.exp(x).reshape(case.ny, case.nx)
        f, gradient = trial.objective_and_gradient(kinds=["PERMH"])
        return f, (gradient["PERMH"] * trial.permx).ravel()  # d f / d ln k

    start = np.log(case.permx).ravel()
    bounds = [(np.log(0.01), np.log(10000.0))] * start.size  # those of palvane match
    return minimize(objective, start, jac=True, method="L-BFGS-B", bounds=bounds,
                    options={"maxfun": runs})


def test_scipy_reaches_the_objective_of_palvane_match(palvane, executable, deck_copy, capsys):
    deck = deck_copy("twin-match/start.dat")
    ran = subprocess.run([str(executable), "match", "--max-runs", str(RUNS), deck.name], cwd=deck.parent,
                         capture_output=True, text=True, timeout=900)
    assert ran.returncode == 0, ran.stderr
    with open(deck.with_name("start.match.csv")) as file:
        rows = list(csv.DictReader(file))
    first, matched = float(rows[0]["objective"]), min(float(row["objective"]) for row in rows)

    result = scipy_match(palvane, deck, RUNS)
    with capsys.disabled():
        print(f"\n  objective: start {first:.6g}, palvane match {matched:.6g} in {len(rows)} runs, "
              f"SciPy L-BFGS-B {result.fun:.6g} in {result.nfev} runs")
    assert result.fun <= 1.10 * matched
    assert result.fun < first / 100.0
