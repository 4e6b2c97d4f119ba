"""The example script runs as the README shows it and draws its picture."""
import os
import subprocess
import sys

import pytest

from conftest import SOURCE_TREE

SCRIPT = SOURCE_TREE / "examples" / "python" / "sweep_and_match.py"


def test_the_example_sweeps_matches_and_draws_its_picture(palvane, tmp_path):
    pytest.importorskip("matplotlib")
    picture = tmp_path / "picture.png"
    ran = subprocess.run([sys.executable, str(SCRIPT), str(picture), "5"], capture_output=True, text=True,
                         timeout=600, env=dict(os.environ, PYTHONPATH=os.path.dirname(palvane.__file__)))
    assert ran.returncode == 0, ran.stderr
    assert "field oil at the end: k x 0.5:" in ran.stdout
    import matplotlib.image

    height, width, _ = matplotlib.image.imread(picture).shape
    assert (width, height) == (1500, 450)
    # More permeability, more oil: the sweep's final field oil grows with the multiplier.
    finals = [float(part.split(":")[1]) for part in
              ran.stdout.split("field oil at the end: ")[1].splitlines()[0].split(", ")]
    assert finals == sorted(finals) and finals[0] < finals[-1]
