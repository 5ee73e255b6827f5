#!/usr/bin/env python3
"""The 32-bit Windows program run under 32-bit Wine, checked byte for byte.

Usage: wine32_runs.py ROOT lane|rejected EXE

ROOT is a Debian root that holds wine64 and wine32 (i386), entered with
chroot; the caller has mounted its /proc and /dev, and its 32-bit x86 code
runs under qemu through binfmt_misc, about a minute of processor time for
each run of the program. EXE is copied into ROOT and run in a Wine prefix
made there once.

- lane: the program must give the whole expected output, with exit status
  0, for each answer in LANE_CASES;
- rejected: the program must give a wrong result line for each answer in
  X87_CASES, which an exe that computes on the x87 unit at extended
  precision gets wrong: this shows that the lane can fail.
"""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import time

import wine_runs as runs

LOADER = "/usr/lib/wine/wine64"
SERVER = "/usr/lib/wine/wineserver64"
PREFIX = "/root/wine32-prefix"
EXE_FOLDER = "/tmp/interesse-lane"
# A run takes a minute of processor time, and two share the machine's two
# cores; making the prefix takes about three minutes.
RUN_LIMIT_SECONDS = 600
PARALLEL_RUNS = 2

# The answers that matter most for a 32-bit build, from the tables that the
# 64-bit build's runs check too: (what goes to standard input, through files
# or pipes).
X87_CASES = [
    (b"9.870254871202633e-05\n3.685800265884609e-06\n", "files"),
    (b"5.6991550162962e25\n0\n", "files"),
]
LANE_CASES = X87_CASES + [
    (b"1.07\n0.25\n", "files"),
    (b"1e39\n-100\n", "files"),
    (b"1000\r\n\x1a5\r\n", "pipes"),
]


def expected_result(stdin_bytes):
    """The result line that the answers give, from the shared tables."""
    for stdin_text, shown, _ in runs.RESULT_CASES:
        if stdin_text.encode("ascii") == stdin_bytes:
            return shown
    for case_bytes, shown, _ in runs.TEXT_MODE_CASES:
        if case_bytes == stdin_bytes:
            return shown
    raise KeyError(f"{stdin_bytes!r} is in neither table of wine_runs.py")


class ChrootWine(runs.Wine):
    """Wine inside the root: paths given to Wine are the root's, the prefix
    is also seen from here through self.prefix."""

    def __init__(self, root):
        super().__init__(LOADER, os.path.join(root, PREFIX.lstrip("/")))
        self.root = root
        # Only what Wine needs: the host's own settings may name paths that
        # the root does not have.
        self.env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root", "LANG": "C.UTF-8",
                    "WINEPREFIX": PREFIX, "WINEDEBUG": "-all"}

    def command(self, *args):
        return ["timeout", str(RUN_LIMIT_SECONDS), "chroot", self.root, LOADER, *args]

    def server_command(self, *args):
        return ["timeout", str(RUN_LIMIT_SECONDS), "chroot", self.root, SERVER, *args]


def copy_into_root(root, exe):
    folder = os.path.join(root, EXE_FOLDER.lstrip("/"))
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(exe, os.path.join(folder, "interesse.exe"))
    return EXE_FOLDER + "/interesse.exe"


def run_all(wine, exe, cases):
    """Runs the cases two at a time; returns (case, status, output, seconds)
    for each, in the order of cases."""

    def one(case):
        started = time.monotonic()
        status, output = wine.run(exe, case[0], case[1])
        return case, status, output, time.monotonic() - started

    with concurrent.futures.ThreadPoolExecutor(PARALLEL_RUNS) as pool:
        return list(pool.map(one, cases))


def check_lane(wine, exe):
    failures = runs.Failures()
    for (stdin_bytes, through), status, output, seconds in run_all(wine, exe, LANE_CASES):
        print(f"{stdin_bytes!r} through {through}: {seconds:.0f} s")
        what = f"{stdin_bytes!r} through {through}"
        failures.expect_equal(f"{what}: exit status", status, 0)
        failures.expect_equal(f"{what}: output", output,
                              runs.transcript(expected_result(stdin_bytes)))
    return failures.report(2 * len(LANE_CASES))


def shown_result(output):
    """The result line's amount if output is a whole dialogue, else None."""
    before, after = runs.transcript("|").split(b"|")
    if output.startswith(before) and output.endswith(after) and len(output) > len(before + after):
        return output[len(before):-len(after)]
    return None


def check_rejected(wine, exe):
    failures = runs.Failures()
    for (stdin_bytes, through), status, output, seconds in run_all(wine, exe, X87_CASES):
        right = expected_result(stdin_bytes).encode("ascii")
        shown = shown_result(output)
        print(f"{stdin_bytes!r} through {through}: {seconds:.0f} s, shows {shown!r}")
        # A run that failed some other way would prove nothing about the
        # arithmetic: the exe must run to the end and show a wrong amount.
        failures.expect_equal(f"{stdin_bytes!r}: exit status", status, 0)
        failures.expect(f"{stdin_bytes!r}: a whole dialogue with a wrong amount, not {right!r}",
                        shown is not None and shown != right)
    return failures.report(2 * len(X87_CASES))


def timed(what, action):
    started = time.monotonic()
    print(f"== {what}", flush=True)
    result = action()
    print(f"   done in {time.monotonic() - started:.0f} s", flush=True)
    return result


def main(argv):
    if len(argv) != 4 or argv[2] not in ("lane", "rejected"):
        print(__doc__)
        return 2
    root, group, exe = argv[1], argv[2], argv[3]
    wine = ChrootWine(root)
    exe_in_root = copy_into_root(root, exe)
    if timed("the Wine prefix", lambda: runs.prepare_prefix(wine)) != 0:
        print("FAIL the Wine prefix could not be made")
        return 1
    try:
        check = check_lane if group == "lane" else check_rejected
        return timed(f"{group}: {exe}", lambda: check(wine, exe_in_root))
    finally:
        runs.stop_wine(wine)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
