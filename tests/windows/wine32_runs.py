#!/usr/bin/env python3
"""The 32-bit Windows program run under 32-bit Wine, checked byte for byte.

Usage: wine32_runs.py ROOT lane|rejected EXE

ROOT is a Debian root that holds wine64 and wine32 (i386), entered with
chroot; the caller has mounted its /proc and /dev, and its 32-bit x86 code
runs under qemu-i386 through binfmt_misc. EXE is copied into ROOT and run in
a Wine prefix made there once.

- lane: the program must give the whole expected output, with exit status
  0, for every answer of the 64-bit build's result and text-mode tables
  (text mode through files and through pipes);
- rejected: the program must run to the end but show a wrong amount for
  each answer in X87_CASES, which an exe that computes on the x87 unit at
  extended precision gets wrong: this shows that the lane can fail.
"""

import concurrent.futures
import os
import shutil
import sys
import time

import wine_runs as runs

LOADER = "/usr/lib/wine/wine64"
SERVER = "/usr/lib/wine/wineserver64"
PREFIX = "/root/wine32-prefix"
EXE_FOLDER = "/tmp/interesse-lane"
# A run takes a second or two; making the prefix, a minute or two.
RUN_LIMIT_SECONDS = 300
PARALLEL_RUNS = 2

LANE_CASES = [(stdin_text.encode("ascii"), shown, "files")
              for stdin_text, shown, _ in runs.RESULT_CASES] + [
    (stdin_bytes, shown, through) for through in ("files", "pipes")
    for stdin_bytes, shown, _ in runs.TEXT_MODE_CASES]

# The answers whose result the x87 unit at extended precision changes, in the
# computation's steps. (5.6991550162962e25, which the C++ runtime's decimal
# conversion once got wrong there, stays among the lane's cases: the entry
# now converts with fast_float in the program's own code, right at any x87
# precision.)
X87_INPUTS = [b"9.870254871202633e-05\n3.685800265884609e-06\n"]
X87_CASES = [case for case in LANE_CASES if case[0] in X87_INPUTS]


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
    """Runs the cases two at a time; returns (case, status, output) for each,
    in the order of cases."""

    def one(case):
        status, output = wine.run(exe, case[0], case[2])
        return case, status, output

    with concurrent.futures.ThreadPoolExecutor(PARALLEL_RUNS) as pool:
        return list(pool.map(one, cases))


def check_lane(wine, exe):
    failures = runs.Failures()
    for (stdin_bytes, shown, through), status, output in run_all(wine, exe, LANE_CASES):
        what = f"{stdin_bytes[:40]!r} through {through}"
        failures.expect_equal(f"{what}: exit status", status, 0)
        failures.expect_equal(f"{what}: output", output, runs.transcript(shown))
    return failures.report(2 * len(LANE_CASES))


def shown_result(output):
    """The result line's amount if output is a whole dialogue, else None."""
    before, after = runs.transcript("|").split(b"|")
    if output.startswith(before) and output.endswith(after) and len(output) > len(before + after):
        return output[len(before):-len(after)]
    return None


def check_rejected(wine, exe):
    failures = runs.Failures()
    for (stdin_bytes, right, _), status, output in run_all(wine, exe, X87_CASES):
        shown = shown_result(output)
        print(f"{stdin_bytes!r}: shows {shown!r}, right is {right!r}")
        # A run that failed some other way would prove nothing about the
        # arithmetic: the exe must run to the end and show a wrong amount.
        failures.expect_equal(f"{stdin_bytes!r}: exit status", status, 0)
        failures.expect(f"{stdin_bytes!r}: a whole dialogue with a wrong amount, not {right!r}",
                        shown is not None and shown != right.encode("ascii"))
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
