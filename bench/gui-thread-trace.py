#!/usr/bin/env python3
"""Reads `perf trace --tid=<GUI thread>` output and says how long the GUI thread was away from
its event loop.

The event loop waits for the next event in a poll over several descriptors (the loop's wake-up
descriptor among them); everything between the end of one such wait and the start of the next is
the GUI thread at work or waiting on something else: CPU time, a system call, or a stall imposed
from outside (a delay injected by strace shows up here, not as a system call's duration).

    gui-thread-trace.py TRACE [TRACE...]

Prints per file: the longest stretch away from the loop, the sum of the stretches, the number of
loop turns, and every system call other than the loop's wait that took longer than 50 ms.
"""
import re
import sys

LINE = re.compile(r"^\s*([\d.]+) \(\s*([\d.]+) ms\): (\w+)\((.*)\)\s+=\s*(.*)$")
SLOW_MS = 50.0


def is_loop_wait(name, arguments):
    if name not in ("poll", "ppoll"):
        return False
    match = re.search(r"nfds: (\d+)", arguments)
    return match is not None and int(match.group(1)) >= 2


def analyse(path):
    calls = []
    with open(path, errors="replace") as trace:
        for line in trace:
            match = LINE.match(line)
            if match:
                start, duration, name, arguments, _ = match.groups()
                calls.append((float(start), float(duration), name, arguments))
    calls.sort()
    away = []
    slow = []
    left_loop = None
    for start, duration, name, arguments in calls:
        if is_loop_wait(name, arguments):
            if left_loop is not None:
                away.append((start - left_loop, left_loop))
            left_loop = start + duration
        elif duration > SLOW_MS:
            slow.append((start, duration, name, arguments[:120]))
    longest = max(away, default=(0.0, 0.0))
    print(f"{path}: {len(calls)} system calls, {len(away)} loop turns; longest away from the loop "
          f"{longest[0]:.1f} ms (at {longest[1]:.0f} ms), all turns {sum(a for a, _ in away):.1f} ms")
    for start, duration, name, arguments in slow:
        print(f"    slow: {duration:.1f} ms {name}({arguments}) at {start:.0f} ms")
    return longest[0], sum(a for a, _ in away), slow


def main():
    for path in sys.argv[1:]:
        analyse(path)


if __name__ == "__main__":
    main()
