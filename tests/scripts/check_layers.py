#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, lowest first: core, input, model, wells, solvers, stepping (what both formulations
share), the formulations impes and implicit (which know nothing of each other), history, the
optimisers, reports, and the drivers (drivers/ with the commands, ensemble, view). A file may
include headers of its own folder and of the layers below it; the standard library is not looked at.
Two things that were removed stay out: a process-wide model (core/uGlobalVariables.h, which every
function read instead of taking its case and state as arguments) and source files loose at the top
of src/ (only main.cpp sits there; a command goes in drivers/).

Usage: check_layers.py SRC_DIR. Prints one line per upward include and exits with 1 if there is any.
"""
import pathlib
import re
import sys

LAYERS = ["core", "input", "model", "wells", "solvers", "stepping", ("impes", "implicit"),
          "history", "optimisers", "reports"]
REMOVED_HEADERS = {"core/uGlobalVariables.h": "the process-wide model is gone: take the case and state as arguments"}
DRIVER = len(LAYERS)
RANK = {}
for rank, names in enumerate(LAYERS):
    for name in (names,) if isinstance(names, str) else names:
        RANK[name] = rank

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(relative):
    """The folder that owns a path relative to src/: '' for the driver files at the top."""
    parts = pathlib.PurePosixPath(relative).parts
    return parts[0] if len(parts) > 1 else ""


def rank_of(folder):
    return RANK.get(folder, DRIVER)


def upward_includes(src):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".hpp", ".inc") or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        folder = folder_of(relative)
        if folder == "" and relative != "main.cpp":
            yield f"{relative}: a source file at the top of src/; a command belongs in drivers/"
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if target in REMOVED_HEADERS:
                yield f"{relative}:{number}: includes {target}: {REMOVED_HEADERS[target]}"
                continue
            # A bare name is a header beside the including file.
            if "/" not in target:
                continue
            target_folder = folder_of(target)
            if target_folder == folder:
                continue
            above = rank_of(target_folder) > rank_of(folder)
            beside = rank_of(target_folder) == rank_of(folder) and rank_of(folder) != DRIVER
            if above or beside:
                yield f"{relative}:{number}: includes {target}, which is not below {folder or 'the driver'}"


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    src = pathlib.Path(sys.argv[1])
    if not src.is_dir():
        print(f"check_layers.py: {src} is not a folder", file=sys.stderr)
        return 2
    faults = list(upward_includes(src))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
