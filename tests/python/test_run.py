"""Runs from Python against the executable: the same summary to the last bit, the same files
with output_dir, arrays that change the next run, and a result that is NumPy (and pandas)."""
import os
import re

import numpy as np
import pytest

from conftest import run_executable, summary_csv

# IMPES and fully implicit decks, on the band, CPR and sparse LU solvers, one with a schedule.
DECKS = [
    ("quarter-five-spot-10x10.dat", None),
    ("waterflood-3x2-schedule.dat", None),
    ("heterogeneous-five-spot-15x15.dat", None),
    ("heterogeneous-five-spot-15x15.dat", "CPR"),
    ("quarter-five-spot-20x20.dat", "SPARSELU"),
]


def with_solver(deck, solver):
    """A copy of the deck beside it with its linear-solver item replaced by `solver`."""
    text = deck.read_text()
    changed = re.sub(r"^(IMPES|IMPLICIT)\n\w+\n", lambda m: m.group(1) + "\n" + solver + "\n", text,
                     count=1, flags=re.M)
    assert changed != text
    copy = deck.with_name(deck.stem + "-" + solver + ".dat")
    copy.write_text(changed)
    return copy


def expect_summary_at_report_steps(result, csv):
    """Every value of the result's summary equals the CSV row of its report time, bit for bit."""
    row_of_day = {day: k for k, day in enumerate(csv["DAYS"])}
    assert set(result.summary) - {"TIME"} == set(csv) - {"DAYS"}
    for step, day in enumerate(result.times):
        row = row_of_day[day]
        for name, values in result.summary.items():
            expected = day if name == "TIME" else csv[name][row]
            assert values[step] == expected, (name, day)


@pytest.mark.parametrize("name,solver", DECKS)
def test_run_equals_the_executables_summary_to_the_bit(palvane, executable, deck_copy, tmp_path,
                                                        name, solver):
    deck = deck_copy(name)
    if solver:
        deck = with_solver(deck, solver)
    ran = run_executable(executable, deck, tmp_path / "exe")
    assert ran.returncode == 0, ran.stderr
    result = palvane.read_deck(str(deck)).run()
    expect_summary_at_report_steps(result, summary_csv(tmp_path / "exe" / (deck.stem + ".csv")))
    # The solver argument gives what the deck's word gives.
    if solver:
        plain = palvane.read_deck(str(deck_copy(name))).run(solver=solver)
        for key, values in result.summary.items():
            np.testing.assert_array_equal(plain.summary[key], values)


def test_a_run_writes_nothing_without_output_dir_and_the_executables_files_with_it(
        palvane, executable, deck_copy, tmp_path):
    deck = deck_copy("waterflood-3x2-schedule.dat")
    before = sorted(os.listdir(deck.parent))
    case = palvane.read_deck(str(deck))
    alone = case.run()
    assert sorted(os.listdir(deck.parent)) == before

    assert run_executable(executable, deck, tmp_path / "exe").returncode == 0
    written = case.run(output_dir=str(tmp_path / "py"))
    names = sorted(os.listdir(tmp_path / "exe"))
    assert sorted(os.listdir(tmp_path / "py")) == names
    for file in names:
        if file.endswith(".out"):  # the report holds the run's times and its folder
            continue
        assert (tmp_path / "py" / file).read_bytes() == (tmp_path / "exe" / file).read_bytes(), file
    np.testing.assert_array_equal(written.pressure, alone.pressure)
    np.testing.assert_array_equal(written.sw, alone.sw)


def test_changed_arrays_run_as_the_deck_that_gives_them(palvane, executable, deck_copy, tmp_path):
    deck = deck_copy("quarter-five-spot-10x10.dat")
    text = deck.read_text()
    assert "PERMX   CONST 100.0\n" in text and "PORO    CONST 0.2\n" in text
    changed = deck.with_name("changed.dat")
    changed.write_text(text.replace("PERMX   CONST 100.0\n", "PERMX   CONST 250.0\n")
                       .replace("PORO    CONST 0.2\n", "PORO    CONST 0.15\n"))
    assert run_executable(executable, changed, tmp_path / "exe").returncode == 0

    case = palvane.read_deck(str(deck))
    first = case.run()
    case.permx[:] = 250.0  # in place
    case.permy[:] = 250.0  # the deck's PERMY EQUALX copies PERMX when it is read
    case.poro = np.full((case.ny, case.nx), 0.15)  # replaced
    result = case.run()
    expect_summary_at_report_steps(result, summary_csv(tmp_path / "exe" / "changed.csv"))
    assert result.summary["FOPT"][-1] != first.summary["FOPT"][-1]


def test_a_copy_is_independent(palvane, deck_copy):
    case = palvane.read_deck(str(deck_copy("quarter-five-spot-10x10.dat")))
    copy = case.copy()
    copy.permx *= 3.0
    copy.set_control("I1", "WIR", 500.0)
    assert case.permx.max() == 100.0
    assert case.wells[0]["controls"][0]["value"] == 1000.0
    np.testing.assert_array_equal(case.run().summary["FOPT"], case.copy().run().summary["FOPT"])
    assert copy.run().summary["FWIT"][-1] < case.run().summary["FWIT"][-1]


def test_the_result_is_numpy_shaped_by_the_grid_and_the_report_steps(palvane, deck_copy):
    case = palvane.read_deck(str(deck_copy("waterflood-3x2-schedule.dat")))
    assert (case.nx, case.ny, case.units) == (3, 2, "FIELD")
    assert case.permx.shape == case.poro.shape == case.active.shape == (case.ny, case.nx)
    steps = []
    result = case.run(progress=lambda step, day: steps.append((step, day)))
    n = len(result.times)
    assert result.times[0] == 0.0 and np.all(np.diff(result.times) > 0)
    assert result.pressure.shape == result.sw.shape == (n, case.ny, case.nx)
    assert [step for step, _ in steps] == list(range(1, n))
    assert [day for _, day in steps] == pytest.approx(list(result.times[1:]))
    assert all(values.shape == (n,) for values in result.summary.values())
    # The field's cumulative oil starts at 0 and only grows.
    fopt = result.summary["FOPT"]
    assert fopt[0] == 0.0 and np.all(np.diff(fopt) >= 0) and fopt[-1] > 0
    pandas = pytest.importorskip("pandas")
    frame = result.to_pandas()
    assert isinstance(frame, pandas.DataFrame)
    np.testing.assert_array_equal(frame["FOPT"].to_numpy(), fopt)


def test_a_progress_function_that_raises_stops_the_run_with_its_exception(palvane, deck_copy):
    case = palvane.read_deck(str(deck_copy("quarter-five-spot-10x10.dat")))

    def stop(step, day):
        if step == 2:
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        case.run(progress=stop)
    assert case.run().times[-1] > 0  # the case runs again
