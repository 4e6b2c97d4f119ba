"""The history-matching objective and its adjoint gradient from Python: the executable's objective
and gradient file to the last bit, and central finite differences of the objective."""
import csv

import numpy as np
import pytest

from conftest import run_executable

DECK = "history-match-5spot.dat"


def gradient_csv(path):
    """The objective and {kind: (ny, nx) array} of a .grad.csv file."""
    with open(path) as file:
        lines = file.read().splitlines()
    objective = float(lines[0].split(":")[1])
    rows = list(csv.reader(line for line in lines if not line.startswith("#")))[1:]
    nx = max(int(i) for _, i, _, _ in rows)
    ny = max(int(j) for _, _, j, _ in rows)
    maps = {}
    for kind, i, j, value in rows:
        maps.setdefault(kind, np.zeros((ny, nx)))[int(j) - 1, int(i) - 1] = float(value)
    return objective, maps


def test_objective_and_gradient_equal_the_executables_to_the_bit(palvane, executable, deck_copy,
                                                                  tmp_path):
    deck = deck_copy(DECK)
    ran = run_executable(executable, deck, tmp_path / "exe")
    assert ran.returncode == 0, ran.stderr
    objective, maps = gradient_csv(tmp_path / "exe" / (deck.stem + ".grad.csv"))
    assert set(maps) == {"PORO", "PERMX", "PERMY", "PERMH"}  # the deck's kinds
    beside = sorted(p.name for p in deck.parent.iterdir())
    f, gradient = palvane.read_deck(str(deck)).objective_and_gradient(("PERMH", "PORO", "PERMY", "PERMX"))
    assert f == objective
    assert gradient.keys() == maps.keys()
    for kind, values in maps.items():
        np.testing.assert_array_equal(gradient[kind], values, err_msg=kind)
    # A selection of kinds gives the same gradient of each of them.
    f2, two = palvane.read_deck(str(deck)).objective_and_gradient(kinds=["POR", "PERMX"])
    assert f2 == objective and set(two) == {"POR", "PERMX"}
    np.testing.assert_array_equal(two["POR"], maps["PORO"])
    np.testing.assert_array_equal(two["PERMX"], maps["PERMX"])
    # Nothing was written beside the deck: the adjoint's state files had a folder of their own.
    assert sorted(p.name for p in deck.parent.iterdir()) == beside


# Blocks with a well (the corners, the centre) and between them.
BLOCKS = [(0, 0), (2, 2), (1, 3), (4, 1)]


@pytest.mark.parametrize("kind,attribute", [("PERMX", "permx"), ("PORO", "poro")])
def test_the_gradient_equals_central_differences_of_the_objective(palvane, deck_copy, kind, attribute):
    case = palvane.read_deck(str(deck_copy(DECK)))
    _, gradient = case.objective_and_gradient(kinds=(kind,))
    for j, i in BLOCKS:
        base = getattr(case, attribute)[j, i]
        step = 1e-4 * base
        sides = []
        for sign in (1.0, -1.0):
            varied = case.copy()
            getattr(varied, attribute)[j, i] = base + sign * step
            sides.append(varied.objective_and_gradient(kinds=(kind,))[0])
        difference = (sides[0] - sides[1]) / (2.0 * step)
        assert gradient[kind][j, i] == pytest.approx(difference, rel=1e-5), (kind, j, i)
