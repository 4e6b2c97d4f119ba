"""Bad input from Python: a deck with an error raises InputError naming its file, line and item
as the executable does; arrays of a wrong shape or unsound values raise ValueError at run; bad
calls raise ValueError or KeyError; and no mutated deck crashes the interpreter."""
import json
import os
import subprocess
import sys

import numpy as np
import pytest

from conftest import EXAMPLES, run_executable

HERE = os.path.dirname(os.path.abspath(__file__))


def refused_line(executable, deck, tmp_path):
    """The executable's exit status and its line on standard error for `deck`."""
    ran = run_executable(executable, deck, tmp_path / "exe")
    return ran.returncode, ran.stderr.strip().splitlines()[-1] if ran.stderr.strip() else ""


# (text replaced, replacement, line of the error): items of the static data and of the schedule.
FAULTS = [
    ("PORO    CONST 0.2", "PORO    CONST x", 10),
    ("PORO    CONST 0.2", "PORO    CONST 1.5", 10),
    ("RPTSTEP 90\nRPTSTEP 90\nLAST_TIME", "RPTSTEP 90\nRPTSTEP -5\nLAST_TIME", None),
    ("WIR 1000.0", "OPR 1000.0", None),
]


@pytest.mark.parametrize("old,new,line", FAULTS)
def test_a_deck_with_an_error_raises_input_error_with_the_executables_line(
        palvane, executable, deck_copy, tmp_path, old, new, line):
    deck = deck_copy("quarter-five-spot-10x10.dat")
    text = deck.read_text()
    assert old in text
    deck.write_text(text.replace(old, new, 1))
    status, message = refused_line(executable, deck, tmp_path)
    assert status == 3
    with pytest.raises(palvane.InputError) as raised:
        palvane.read_deck(str(deck))
    error = raised.value
    assert error.message == message == str(error)
    assert error.file == str(deck)
    expected_line = line or text.replace(old, new, 1)[:text.find(old)].count("\n") + 1 + \
        new.split("\n").index(next(w for w in new.split("\n") if w not in old.split("\n")))
    assert error.line == expected_line
    assert error.item and error.item in error.message and error.message.startswith(f"{deck}:{error.line}:")


def test_a_missing_deck_and_a_folder_raise_input_error(palvane, tmp_path):
    for path in (tmp_path / "none.dat", tmp_path):
        with pytest.raises(palvane.InputError) as raised:
            palvane.read_deck(str(path))
        assert raised.value.file == str(path) and raised.value.line == 0


@pytest.mark.parametrize("name,value,fault", [
    ("permx", np.ones((3, 3)), "shape"),
    ("poro", np.ones(100), "shape"),
    ("active", "text", "array"),
    ("poro", -1.0, "porosity of block (4,3) must be above 0"),
    ("poro", 1.5, "porosity of block (4,3)"),
    ("poro", np.nan, "must be a number"),
    ("permx", -3.0, "x permeability of block (4,3) must not be negative"),
    ("permy", np.inf, "must be a number"),
    ("active", 2, "must be 0 or 1"),
    ("active", np.full((10, 10), 0.5), "active-block indicator of block (1,1) must be 0 or 1, found 0.5"),
])
def test_unsound_arrays_raise_value_error_at_run(palvane, deck_copy, name, value, fault):
    case = palvane.read_deck(str(deck_copy("quarter-five-spot-10x10.dat")))
    if np.ndim(value) == 0 and not isinstance(value, str):
        getattr(case, name)[2, 3] = value
    else:
        setattr(case, name, value)
    with pytest.raises(ValueError, match=fault.replace("(", r"\(").replace(")", r"\)")):
        case.run()
    with pytest.raises(ValueError):
        palvane.Simulator(case)


def test_a_well_left_without_permeability_or_in_a_null_block_is_refused(palvane, deck_copy):
    case = palvane.read_deck(str(deck_copy("quarter-five-spot-10x10.dat")))
    well = case.wells[0]
    case.permx[well["j"] - 1, well["i"] - 1] = 0.0
    with pytest.raises(ValueError, match="no permeability"):
        case.run()
    case = palvane.read_deck(str(deck_copy("quarter-five-spot-10x10.dat")))
    case.active[well["j"] - 1, well["i"] - 1] = 0
    with pytest.raises(palvane.InputError, match="null block"):
        case.run()


@pytest.mark.parametrize("call,error", [
    (lambda c: c.run(solver="FAST"), ValueError),
    (lambda c: c.run(threads=0), ValueError),
    (lambda c: c.set_control("NOPE", "BHP", 1.0), ValueError),
    (lambda c: c.set_control("I1", "OPR", 1.0), ValueError),
    (lambda c: c.set_control("I1", "WIR", -1.0), ValueError),
    (lambda c: c.set_control("I1", "WIR", 1.0, from_day=1e9), ValueError),
    (lambda c: c.objective_and_gradient(["PERMX"]), "InputError"),  # no history matching
    (lambda c: c.objective_and_gradient(["PERMZ"]), ValueError),
    (lambda c: c.objective_and_gradient([]), ValueError),
])
def test_bad_calls_raise_and_leave_the_case_as_it_was(palvane, deck_copy, call, error):
    case = palvane.read_deck(str(deck_copy("quarter-five-spot-10x10.dat")))
    wells = case.wells
    with pytest.raises(palvane.InputError if error == "InputError" else error):
        call(case)
    assert case.wells == wells
    with pytest.raises(KeyError):
        palvane.Simulator(case).well_rates("NOPE")


# The worker: reads (and runs, when read) mutants of a deck in a process of its own, so that a
# crash is seen as the death of that process, with the number of the mutant it was at.
WORKER = r"""
import json, sys
import palvane
from mutants import Mutator
deck, count, seed, folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
base = open(deck).read()
mutator = Mutator(seed)
for n in range(count):
    path = f"{folder}/mutant-{n}.dat"
    with open(path, "w", errors="surrogateescape") as file:
        file.write(mutator.mutate(base))
    print(json.dumps({"mutant": n, "started": True}), flush=True)
    ending = "reading"
    try:
        case = palvane.read_deck(path)
        ending = "read"
        result = case.run()
        ending = "ran"
        assert len(result.times) >= 2 and result.pressure.shape[1:] == (case.ny, case.nx)
    except palvane.InputError as error:
        assert error.message.startswith(error.file), error.message
        ending = "input error" if ending == "reading" else "refused at run"
    except ValueError:
        ending = "value error"
    except RuntimeError:
        ending = "run failure"
    print(json.dumps({"mutant": n, "ending": ending}), flush=True)
"""


@pytest.mark.parametrize("name,count", [("waterflood-3x2-schedule.dat", 300),
                                        ("quarter-five-spot-10x10.dat", 150)])
def test_mutated_decks_raise_or_run_and_never_crash(palvane, executable, deck_copy, tmp_path, name,
                                                    count):
    deck = deck_copy(name)
    worker = subprocess.run([sys.executable, "-c", WORKER, str(deck), str(count), "20111001",
                             str(deck.parent)], capture_output=True, text=True, timeout=600,
                            cwd=HERE, env=dict(os.environ, PYTHONPATH=os.pathsep.join(
                                [HERE, os.path.dirname(palvane.__file__)])))
    lines = [json.loads(line) for line in worker.stdout.splitlines()]
    endings = {line["mutant"]: line["ending"] for line in lines if "ending" in line}
    last = lines[-1]["mutant"] if lines else None
    assert worker.returncode == 0, f"the interpreter died at mutant {last}: {worker.stderr[-2000:]}"
    assert len(endings) == count
    # Python and the executable agree on every mutant: a run that finishes in one finishes in the
    # other, a deck refused by one is refused by the other. read_deck refuses a faulty schedule
    # record at once, which the executable reaches only after the report steps before it, so a
    # run of the executable that fails before it gets there is an input error in Python.
    for n, ending in endings.items():
        status = run_executable(executable, deck.parent / f"mutant-{n}.dat",
                                tmp_path / f"exe-{n}").returncode
        expected = {0: {"ran"}, 3: {"input error", "refused at run", "value error"},
                    4: {"run failure", "input error"}}.get(status)
        assert expected and ending in expected, (n, ending, status)
    assert sum(e == "ran" for e in endings.values()) > 0
    assert sum(e != "ran" for e in endings.values()) > 0
