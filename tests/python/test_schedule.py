"""The schedule from Python: the wells and their controls per report step, set_control as a change
of the schedule records that runs as the deck that holds it, and the Simulator stepping a case
with controls changed between its steps."""
import numpy as np
import pytest

from conftest import run_executable, summary_csv
from test_run import expect_summary_at_report_steps

DECK = "waterflood-3x2-schedule.dat"
SCHEDULE = "SCHEDULE\nRPTSTEP 30\nWCONTROL P1 BHP 1500.0\nRPTSTEP 60\nCLOSED I1\nMAXTSTEP 10.0\nLAST_TIME\nRPTSTEP 30\n"


def deck_with_schedule(deck, schedule):
    text = deck.read_text()
    assert text.endswith(SCHEDULE)
    edited = deck.with_name("edited.dat")
    edited.write_text(text[:-len(SCHEDULE)] + schedule)
    return edited


def test_the_wells_show_their_controls_per_report_step(palvane, deck_copy):
    case = palvane.read_deck(str(deck_copy(DECK)))
    p1, i1 = case.wells
    assert (p1["name"], p1["kind"], p1["i"], p1["j"], p1["limit"]) == ("P1", "Producer", 3, 2, "BHP")
    assert i1["kind"] == "Injector"
    assert [(s["from_day"], s["to_day"], s["control"], s["value"], s["status"]) for s in p1["controls"]] == [
        (0.0, 30.0, "OPR", 500.0, "OPEN"), (30.0, 90.0, "BHP", 1500.0, "OPEN"), (90.0, 120.0, "BHP", 1500.0, "OPEN")]
    assert [s["status"] for s in i1["controls"]] == ["OPEN", "OPEN", "CLOSED"]


# (well, control, value, from_day) and the schedule of the deck that holds the same change.
EDITS = [
    (("P1", "LPR", 800.0, 0.0),
     "SCHEDULE\nWCONTROL P1 LPR 800.0\nRPTSTEP 30\nRPTSTEP 60\nCLOSED I1\nMAXTSTEP 10.0\nLAST_TIME\nRPTSTEP 30\n"),
    (("P1", "OPR", 300.0, 30.0),
     "SCHEDULE\nRPTSTEP 30\nWCONTROL P1 OPR 300.0\nRPTSTEP 60\nCLOSED I1\nMAXTSTEP 10.0\nLAST_TIME\nRPTSTEP 30\n"),
    # Inside a report step: the step is cut in two there.
    (("I1", "WIR", 900.0, 50.0),
     "SCHEDULE\nRPTSTEP 30\nWCONTROL P1 BHP 1500.0\nRPTSTEP 20\nWCONTROL I1 WIR 900.0\nRPTSTEP 40\nCLOSED I1\n"
     "MAXTSTEP 10.0\nLAST_TIME\nRPTSTEP 30\n"),
]


@pytest.mark.parametrize("edit,schedule", EDITS)
def test_set_control_runs_as_the_deck_that_holds_the_change(palvane, executable, deck_copy, tmp_path,
                                                            edit, schedule):
    deck = deck_copy(DECK)
    edited = deck_with_schedule(deck, schedule)
    ran = run_executable(executable, edited, tmp_path / "exe")
    assert ran.returncode == 0, ran.stderr
    case = palvane.read_deck(str(deck))
    well, control, value, day = edit
    case.set_control(well, control, value, from_day=day)
    steps = next(w for w in case.wells if w["name"] == well)["controls"]
    assert all((s["control"], s["value"]) == (control, value) for s in steps if s["from_day"] >= day)
    expect_summary_at_report_steps(case.run(), summary_csv(tmp_path / "exe" / "edited.csv"))


def test_the_simulator_stepped_to_the_end_equals_a_run(palvane, deck_copy):
    case = palvane.read_deck(str(deck_copy(DECK)))
    whole = case.run()
    simulator = palvane.Simulator(case)
    assert simulator.time == 0.0
    np.testing.assert_array_equal(simulator.pressure, whole.pressure[0])
    simulator.advance(30.0)
    assert simulator.time == 30.0
    np.testing.assert_array_equal(simulator.pressure, whole.pressure[1])
    np.testing.assert_array_equal(simulator.sw, whole.sw[1])
    rates = simulator.well_rates("P1")
    assert rates["oil"] == whole.summary["WOPR:P1"][1] and rates["bhp"] == whole.summary["WBHP:P1"][1]
    assert rates["cum_oil"] == whole.summary["WOPT:P1"][1]
    simulator.advance(60.0)
    assert simulator.time == 90.0
    stepped = simulator.finish()
    assert simulator.finished
    np.testing.assert_array_equal(stepped.times, whole.times)
    for name, values in whole.summary.items():
        np.testing.assert_array_equal(stepped.summary[name], values, err_msg=name)
    with pytest.raises(ValueError):
        simulator.set_control("P1", "BHP", 1000.0)  # after the end of the schedule


def test_a_control_set_between_steps_equals_the_case_with_that_change(palvane, deck_copy):
    case = palvane.read_deck(str(deck_copy(DECK)))
    simulator = palvane.Simulator(case)
    simulator.advance(45.0)  # inside the second report step: it is cut at day 45
    assert simulator.time == 45.0
    simulator.set_control("I1", "WIR", 200.0)
    simulator.advance(45.0)  # to the end of the cut report step
    assert simulator.time == 90.0
    assert simulator.well_rates("I1")["injection"] == 200.0
    stepped = simulator.finish()

    changed = case.copy()
    changed.set_control("I1", "WIR", 200.0, from_day=45.0)
    direct = changed.run()
    np.testing.assert_array_equal(stepped.times, [0.0, 30.0, 45.0, 90.0, 120.0])
    np.testing.assert_array_equal(direct.times, stepped.times)
    for name, values in direct.summary.items():
        np.testing.assert_array_equal(stepped.summary[name], values, err_msg=name)
    np.testing.assert_array_equal(stepped.sw, direct.sw)
    assert case.wells[1]["controls"][1]["value"] == 600.0  # the case itself is unchanged
