"""Runs in Python threads: two different cases at the same time give what each gives alone, to
the last bit, and go on side by side (the GIL is released). The times are measured and printed,
not asserted: speed is the benchmarks' business."""
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np


def same_result(a, b):
    np.testing.assert_array_equal(a.times, b.times)
    np.testing.assert_array_equal(a.pressure, b.pressure)
    np.testing.assert_array_equal(a.sw, b.sw)
    assert a.summary.keys() == b.summary.keys()
    for name in a.summary:
        np.testing.assert_array_equal(a.summary[name], b.summary[name], err_msg=name)


def timed_run(case, spans, key):
    start = time.perf_counter()
    result = case.run()
    spans[key] = (start, time.perf_counter())
    return result


def test_two_cases_in_threads_equal_sequential_runs_and_overlap(palvane, deck_copy, capsys):
    first = palvane.read_deck(str(deck_copy("quarter-five-spot-20x20.dat")))
    second = palvane.read_deck(str(deck_copy("heterogeneous-waterflood-30x20.dat")))
    second.permx *= 1.5  # a variant, so that the two are different cases of different grids
    spans = {}
    alone = [timed_run(first, spans, "first alone"), timed_run(second, spans, "second alone")]
    with ThreadPoolExecutor(max_workers=2) as pool:
        start = time.perf_counter()
        futures = [pool.submit(timed_run, case, spans, key)
                   for case, key in ((first, "first beside"), (second, "second beside"))]
        beside = [future.result() for future in futures]
        pair = time.perf_counter() - start
    for a, b in zip(alone, beside):
        same_result(a, b)
    # Overlap: each run of the pair started before the other ended.
    (s1, e1), (s2, e2) = spans["first beside"], spans["second beside"]
    assert s1 < e2 and s2 < e1
    longer = max(e - s for key, (s, e) in spans.items() if key.endswith("alone"))
    with capsys.disabled():
        print(f"\n  two runs side by side: {pair:.3f} s; the longer alone {longer:.3f} s; "
              f"ratio {pair / longer:.2f}")


def test_the_interpreter_goes_on_while_a_run_is_in_another_thread(palvane, deck_copy):
    case = palvane.read_deck(str(deck_copy("heterogeneous-waterflood-30x20.dat")))
    done = threading.Event()
    ticks = 0

    def run():
        case.run()
        done.set()

    worker = threading.Thread(target=run)
    worker.start()
    while not done.is_set():
        ticks += 1
        time.sleep(0.001)
    worker.join()
    assert ticks > 10  # the main thread kept running Python during the run
