"""Ctrl-C from Python: SIGINT stops a run in the main thread at its next time step with
KeyboardInterrupt, the interpreter goes on and runs the case again, and a run with output_dir
leaves the interpreter's own SIGINT handler in place."""
import os
import signal
import subprocess
import sys

from conftest import EXAMPLES

LONG_RUN = r"""
import signal, sys, tempfile, pathlib
import palvane
deck = pathlib.Path(tempfile.mkdtemp()) / "long.dat"
text = open(sys.argv[1]).read()
deck.write_text(text[:text.find("SCHEDULE\n")] + "SCHEDULE\n" + "RPTSTEP 5\n" * 19999 + "LAST_TIME\nRPTSTEP 5\n")
case = palvane.read_deck(str(deck))
started = []
def progress(step, day):
    if not started:
        started.append(step)
        print("running", flush=True)
try:
    case.run(progress=progress)
    print("finished")
except KeyboardInterrupt:
    print("interrupted", flush=True)
short = palvane.read_deck(sys.argv[1])
print("again", len(short.run().times))
short.run(output_dir=tempfile.mkdtemp())
print("handler kept", signal.getsignal(signal.SIGINT) is signal.default_int_handler)
simulator = palvane.Simulator(case)
print("simulator", simulator.time)
"""


def test_sigint_stops_a_run_with_keyboard_interrupt_and_the_interpreter_goes_on(palvane):
    process = subprocess.Popen([sys.executable, "-c", LONG_RUN, str(EXAMPLES / "quarter-five-spot-10x10.dat")],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=dict(os.environ, PYTHONPATH=os.path.dirname(palvane.__file__)))
    assert process.stdout.readline().strip() == "running"
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=300)
    assert process.returncode == 0, err
    lines = out.splitlines()
    assert lines[0] == "interrupted"
    assert lines[1].startswith("again ") and int(lines[1].split()[1]) > 2
    assert lines[2] == "handler kept True"
    assert lines[3] == "simulator 0.0"
