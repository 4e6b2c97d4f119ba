"""Shared fixtures of the Python module's tests: the module itself, the executable, the decks.

The module is found on PYTHONPATH (build/python); the executable through PALVANE_EXE and the
example decks through PALVANE_EXAMPLES, which ctest sets. Without the module the tests are
skipped, saying so, except under continuous integration (CI set), where that is a failure.
"""
import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE_TREE = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = pathlib.Path(os.environ.get("PALVANE_EXAMPLES", SOURCE_TREE / "examples")).resolve()
EXECUTABLE = pathlib.Path(os.environ.get("PALVANE_EXE", SOURCE_TREE / "build" / "palvane")).resolve()


def _missing(what):
    if "CI" in os.environ:
        pytest.fail(f"{what} is missing, and CI is set", pytrace=False)
    pytest.skip(f"{what} is missing: build with -DPALVANE_PYTHON=ON and set PYTHONPATH=build/python")


@pytest.fixture(scope="session")
def palvane():
    try:
        import palvane as module
    except ImportError as error:
        _missing(f"the Python module palvane ({error})")
    return module


@pytest.fixture(scope="session")
def executable():
    if not EXECUTABLE.is_file():
        _missing(f"the executable {EXECUTABLE}")
    return EXECUTABLE


@pytest.fixture
def deck_copy(tmp_path):
    """Copies example decks (and the files beside them) into a scratch folder; returns the path
    of the named deck there."""

    def copy(name):
        source = EXAMPLES / name
        target = tmp_path / source.parent.relative_to(EXAMPLES)
        shutil.copytree(source.parent, target, dirs_exist_ok=True)
        return target / source.name

    return copy


def run_executable(executable, deck, folder, *options):
    """Runs the executable quietly with its outputs in `folder`; returns the finished process."""
    return subprocess.run([str(executable), "-q", "--output-dir", str(folder), *options, str(deck)],
                          capture_output=True, encoding="utf-8", errors="backslashreplace",
                          timeout=600)


def summary_csv(path):
    """The CSV summary as {name: [values]}: the numbers parsed back exactly as written."""
    import csv

    with open(path, newline="") as file:
        rows = list(csv.DictReader(file))
    return {name: [float(row[name]) for row in rows] for name in rows[0] if name != "DATE"}
