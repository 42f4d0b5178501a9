#!/usr/bin/env python3
"""Two commands measured as whole processes in interleaved pairs.

Each pair runs command A and command B once each, one after the other, the
order swapped every other pair (A B, B A, ...), so that a change of the
machine's load falls on both. Both run with the same CPU affinity (--cpus,
as taskset takes it; without it, unpinned), their output to /dev/null unless
a figure is read from it. Printed: for each side the wall time of the whole
process (start to exit) and its peak resident size, as min / median / max
over the pairs, and the ratio B / A of each pair as min / median / max;
beside them the CPU time of each process (user and system, every thread),
which on a loaded machine leaves out the time other processes had the core.

Each command is started through GNU time (/usr/bin/time -f '%M %U %S'), which
reads its peak resident size and CPU time: a process started straight from this script would
report this script's size as its peak (the peak survives exec). Both sides
pay the same start of taskset and GNU time (on the development machine
about 45 ms, measured with `true` on both sides).

  bench/process_pairs.py [--pairs N] [--cpus LIST] [--names A,B]
                         [--value REGEX --unit UNIT] -- COMMAND A -- COMMAND B

With --value, each side's figure is the first group of REGEX found in the
command's standard output (for example a time a Google Benchmark program
reports with --benchmark_format=json) instead of the process's wall time;
--unit names it. A command is split like a shell command line (shlex) but
runs without a shell.
"""

import argparse
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile
import time


def split_commands(argv):
    if "--" not in argv:
        sys.exit("usage: process_pairs.py [options] -- COMMAND A -- COMMAND B")
    first = argv.index("--")
    rest = argv[first + 1 :]
    if "--" not in rest:
        sys.exit("two commands are needed, each after --")
    second = rest.index("--")
    a, b = rest[:second], rest[second + 1 :]
    if not a or not b:
        sys.exit("two commands are needed, each after --")
    # A single word holding spaces is taken as a command line.
    if len(a) == 1:
        a = shlex.split(a[0])
    if len(b) == 1:
        b = shlex.split(b[0])
    return argv[:first], a, b


def run(command, cpus, value):
    """Runs command once; answers (figure, peak resident MiB, wall seconds, CPU seconds)."""
    # Pinned by taskset, which execs: a start through a Python preexec_fn
    # (a full fork of this interpreter) costs several times as much.
    pin = ["taskset", "-c", cpus] if cpus else []
    with tempfile.TemporaryFile() as out, tempfile.NamedTemporaryFile("r") as peak:
        start = time.monotonic()
        process = subprocess.run(
            [*pin, "/usr/bin/time", "-f", "%M %U %S", "-o", peak.name, *command],
            stdin=subprocess.DEVNULL,
            stdout=out if value else subprocess.DEVNULL,
            check=False,
        )
        seconds = time.monotonic() - start
        if process.returncode != 0:
            sys.exit(f"failed ({process.returncode}): {shlex.join(command)}")
        # The last line is GNU time's; lines before it are the command's
        # messages (e.g. its exit status).
        fields = peak.read().splitlines()[-1].split()
        peak_mib = int(fields[0]) / 1024.0
        cpu = float(fields[1]) + float(fields[2])
        figure = seconds
        if value:
            out.seek(0)
            text = out.read().decode(errors="replace")
            found = re.search(value, text)
            if not found:
                sys.exit(f"no match for {value!r} in the output of {shlex.join(command)}")
            figure = float(found.group(1))
        return figure, peak_mib, seconds, cpu


def spread(values, form):
    return " / ".join(form.format(v) for v in (min(values), statistics.median(values), max(values)))


def main():
    own, command_a, command_b = split_commands(sys.argv[1:])
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--cpus", default="", help="CPU list for both sides, e.g. 6 or 6,7 (taskset's form)")
    parser.add_argument("--names", default="A,B")
    parser.add_argument("--value", default="", help="regular expression whose first group is the figure")
    parser.add_argument("--unit", default="s")
    args = parser.parse_args(own)
    cpus = args.cpus
    names = args.names.split(",")
    if len(names) != 2:
        sys.exit("--names takes two names")

    load_before = os.getloadavg()
    sides = {0: [], 1: []}
    commands = (command_a, command_b)
    for pair in range(args.pairs):
        order = (0, 1) if pair % 2 == 0 else (1, 0)
        for side in order:
            sides[side].append(run(commands[side], cpus, args.value))
    load_after = os.getloadavg()

    what = "wall time of the process" if not args.value else f"figure read from the output ({args.unit})"
    print(f"{args.pairs} interleaved pairs, CPUs {args.cpus or 'any'}; load average "
          f"{load_before[0]:.1f} before, {load_after[0]:.1f} after; min / median / max")
    for side in (0, 1):
        print(f"{names[side]}: {shlex.join(commands[side])}")
        figures = [r[0] for r in sides[side]]
        print(f"  {what}: {spread(figures, '{:.4g}')}")
        if args.value:
            print(f"  wall time of the process (s): {spread([r[2] for r in sides[side]], '{:.4g}')}")
        print(f"  CPU time of the process (s): {spread([r[3] for r in sides[side]], '{:.4g}')}")
        print(f"  peak resident size (MiB): {spread([r[1] for r in sides[side]], '{:.1f}')}")
    ratios = [b[0] / a[0] for a, b in zip(sides[0], sides[1])]
    print(f"{names[1]} / {names[0]} per pair: {spread(ratios, '{:.3f}')}")
    cpu_ratios = [b[3] / a[3] for a, b in zip(sides[0], sides[1]) if a[3] > 0 and b[3] > 0]
    if cpu_ratios:
        print(f"{names[1]} / {names[0]} per pair, CPU time: {spread(cpu_ratios, '{:.3f}')}")


if __name__ == "__main__":
    main()
