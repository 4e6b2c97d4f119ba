"""Checks that scripts/compare-runs finds a difference between two sides of a case where there is
one, and names it: the same build on both sides, with one input file of the NEW side changed.
(That it finds none where there is none is the other CTest test, which compares the build with
itself over every case.)

usage: compare_runs_test.py BUILD_DIR
"""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent.parent.parent / "scripts" / "compare-runs"
BUILD = None  # the build folder under test, from the command line


def compare(*arguments):
    """Runs compare-runs; returns (exit status, standard output, standard error)."""
    done = subprocess.run([str(SCRIPT), *arguments], capture_output=True, text=True, timeout=600)
    return done.returncode, done.stdout, done.stderr


def differing_files(keep, case):
    """{file: where} of one case, from the differences.txt that --keep leaves."""
    found = {}
    for line in (Path(keep) / "differences.txt").read_text().splitlines():
        if line.startswith(case + ": "):
            name, where = line[len(case) + 2:].split(", ", 1)
            found[name] = where
    return found


class FindsDifferences(unittest.TestCase):
    """Each row changes NEW's copy of the smallest example's deck in one way and names files that
    must then differ (and how), and files that must stay the same."""

    CASE = "run:waterflood-3x2"
    DECK = "waterflood-3x2.dat"
    ROWS = [
        # A different injection rate: every result differs, text files at a line and the binary
        # summary at a byte; the grid geometry in the VTK files does not change.
        dict(perturb="WIR 600.0:WIR 601.0",
             differ={"console": "line", "run/waterflood-3x2.out": "line", "run/waterflood-3x2.well": "line",
                     "run/waterflood-3x2.csv": "line", "run/waterflood-3x2.pres": "line",
                     "run/waterflood-3x2.UNSMRY": "byte", "run/waterflood-3x2.html": "line"},
             same={"run/waterflood-3x2.SMSPEC"}),
        # The saturation map switched off: its file is written by REF only.
        dict(perturb="1 1 1 0 0:1 0 1 0 0",
             differ={"run/waterflood-3x2.sw": "only in REF", "run/waterflood-3x2.out": "line"},
             same={"run/waterflood-3x2.pres", "run/waterflood-3x2.UNSMRY"}),
        # A deck refused: the exit status is the console's first difference, and the result files
        # are missing.
        dict(perturb="3             -- Nx:three         -- Nx",
             differ={"console": "line 2", "run/waterflood-3x2.well": "only in REF"},
             same=set()),
    ]

    def test_each_change_is_found_where_it_is(self):
        for row in self.ROWS:
            with self.subTest(perturb=row["perturb"]), tempfile.TemporaryDirectory() as keep:
                status, out, err = compare(BUILD, BUILD, "--only", f"^{self.CASE}$", "--keep", keep,
                                           "--perturb", f"{self.DECK}:{row['perturb']}")
                self.assertEqual(status, 1, out + err)
                verdict = out.splitlines()[0]
                self.assertTrue(verdict.startswith(f"differs  {self.CASE}: "), verdict)
                self.assertIn("0 of 1 cases the same", out)
                found = differing_files(keep, self.CASE)
                # The changed deck itself is an input file of the folder, and differs too.
                self.assertIn(f"run/{self.DECK}", found)
                for name, where in row["differ"].items():
                    self.assertIn(name, found)
                    self.assertTrue(found[name].startswith(where), f"{name}: {found[name]}")
                self.assertFalse(row["same"] & set(found), found)

    def test_the_first_difference_shows_both_lines(self):
        with tempfile.TemporaryDirectory() as keep:
            status, out, _ = compare(BUILD, BUILD, "--only", f"^{self.CASE}$", "--keep", keep,
                                     "--perturb", f"{self.DECK}:3             -- Nx:three         -- Nx")
        self.assertEqual(status, 1)
        lines = out.splitlines()
        self.assertEqual(lines[0].split(": ", 1)[1].split(" (and")[0], "console, line 2")
        self.assertEqual(lines[1].split(), ["REF:", "exit", "status", "0"])
        self.assertEqual(lines[2].split(), ["NEW:", "exit", "status", "3"])


class RefusesWhatItCannotCompare(unittest.TestCase):
    """A comparison that cannot be made as asked ends with status 2 and says why."""

    def test_refusals(self):
        with tempfile.TemporaryDirectory() as scratch:
            earlier = Path(scratch) / "earlier"
            (earlier / "ref").mkdir(parents=True)
            rows = [
                ([scratch, BUILD], "no executable palvane in"),
                ([BUILD, BUILD, "--only", "^no-such-case$"], "no case has such a name"),
                ([BUILD, BUILD, "--only", "^command-line$", "--perturb", "no-such-file.dat:a:b"],
                 "no case has the input file no-such-file.dat"),
                ([BUILD, BUILD, "--only", "^run:waterflood-3x2$", "--perturb", "waterflood-3x2.dat:WIR 9:x"],
                 "cases could not be compared"),
                ([BUILD, BUILD, "--keep", str(earlier)], "already holds a comparison"),
                ([BUILD, BUILD, "--perturb", "only-a-file"], "--perturb needs FILE:OLD:NEW"),
            ]
            for arguments, message in rows:
                with self.subTest(arguments=arguments):
                    status, out, err = compare(*arguments)
                    self.assertEqual(status, 2, out + err)
                    self.assertIn(message, err)


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    unittest.main()
