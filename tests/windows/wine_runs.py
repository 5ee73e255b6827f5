#!/usr/bin/env python3
"""Whole runs of the Windows program under Wine, checked byte for byte.

Usage: wine_runs.py WINE PREFIX GROUP EXE

WINE is Debian's wine64 loader, PREFIX the Wine prefix to run in (made by the
group "prepare-prefix", whose EXE is ignored; "stop-wine" ends its server).
Every run has all three standard streams redirected and runs under a time
limit: a Windows program whose standard output is a terminal but whose
standard input is not would wait for its key for ever.
"""

import os
import pty
import re
import select
import shutil
import subprocess
import sys
import threading
import time
import tty

TEXTS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dialogue_texts.txt")
# A line of that file that holds a text: NAME="TEXT".
TEXT_LINE = re.compile(r'([a-z_]+)="([^"\\$`]*)"')


def dialogue_texts():
    """The dialogue's texts by name, as the tests have them; stops at a line
    that is neither a comment nor NAME="TEXT"."""
    texts = {}
    with open(TEXTS_FILE, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.rstrip("\n")
            text = TEXT_LINE.fullmatch(line)
            if text:
                texts[text[1]] = text[2]
            elif line and not line.startswith("#"):
                sys.exit(f"{TEXTS_FILE}:{number}: neither a comment nor NAME=\"TEXT\": {line!r}")
    return texts


TEXTS = dialogue_texts()
OPENING = TEXTS["opening_line"]
CAPITAL_PROMPT = TEXTS["capital_prompt"]
RATE_PROMPT = TEXTS["rate_prompt"]
RESULT = TEXTS["result_text"]
NOTICE = TEXTS["closing_notice"]

RUN_LIMIT_SECONDS = 60
# Longer than the tests take; the last test ends the server anyway.
SERVER_STAYS_SECONDS = 300
QUIET = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}


def windows_text(text):
    """What text written in text mode becomes in a file."""
    return text.replace("\n", "\r\n").encode("ascii")


def transcript(shown):
    """The whole output of a run whose answers came from a file."""
    return windows_text(
        OPENING + "\n\n" + CAPITAL_PROMPT + "\n" + RATE_PROMPT + "\n" + RESULT + shown
        + "\n" * 17 + NOTICE)


class Wine:
    def __init__(self, loader, prefix):
        self.loader = loader
        self.prefix = os.path.abspath(prefix)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all")
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)

    def command(self, *args):
        return ["timeout", str(RUN_LIMIT_SECONDS), self.loader, *args]

    def server_command(self, *args):
        server = os.path.join(os.path.dirname(self.loader), "wineserver64")
        return ["timeout", str(RUN_LIMIT_SECONDS), server, *args]

    def run(self, exe, stdin_bytes, through="files"):
        """Runs exe with no console, stdin_bytes on standard input and
        standard output read back, both through "files" or "pipes"; returns
        (exit status, output)."""
        if through == "pipes":
            finished = subprocess.run(self.command(exe), input=stdin_bytes, capture_output=True,
                                      env=self.env)
            return self.checked(finished.returncode, finished.stdout, finished.stderr)
        scratch = os.path.join(self.prefix, "..", "runs")
        os.makedirs(scratch, exist_ok=True)
        # One name per thread: the 32-bit runs go two at a time.
        stem = os.path.join(scratch, f"{os.getpid()}-{threading.get_ident()}")
        with open(stem + ".in", "wb") as stdin_file:
            stdin_file.write(stdin_bytes)
        with open(stem + ".in", "rb") as stdin_file, open(stem + ".out", "wb") as stdout_file, \
                open(stem + ".err", "wb") as stderr_file:
            status = subprocess.run(self.command(exe), stdin=stdin_file, stdout=stdout_file,
                                    stderr=stderr_file, env=self.env).returncode
        with open(stem + ".out", "rb") as stdout_file, open(stem + ".err", "rb") as stderr_file:
            output = stdout_file.read()
            errors = stderr_file.read()
        for suffix in (".in", ".out", ".err"):
            os.remove(stem + suffix)
        return self.checked(status, output, errors)

    @staticmethod
    def checked(status, output, errors):
        if status != 0:
            # The program writes nothing there; Wine may, about itself.
            print(f"exit status {status}, standard error: {errors!r}")
        return status, output


class Failures:
    def __init__(self):
        self.messages = []

    def expect_equal(self, what, got, expected):
        if got != expected:
            self.messages.append(f"{what}:\n  expected {expected!r}\n  got      {got!r}")

    def expect(self, what, condition):
        if not condition:
            self.messages.append(what)

    def report(self, count):
        for message in self.messages:
            print("FAIL", message)
        print(f"{count - len(self.messages)} of {count} checks passed")
        return 1 if self.messages else 0


# Answers from a file and the result line they must give: the figures are the
# Linux program's. The last column says what each row is about.
RESULT_CASES = [
    ("1000\n5\n", "1050", "the plain run"),
    ("1234.56\n3.5\n", "1277.77", "six significant digits"),
    ("100\n0\n", "100", "rate 0 keeps the capital"),
    ("100\n-100\n", "0", "rate -100 gives zero"),
    ("2500\n-2.5\n", "2437.5", "negative rate"),
    ("-500\n10\n", "-550", "negative capital"),
    ("1000\n-200\n", "-1000", "sign changes below -100"),
    ("0.1\n10\n", "0.11", "inexact decimal capital"),
    ("1.07\n0.25\n", "1.07268", "double steps; single-precision steps show 1.07267"),
    ("9.870254871202633e-05\n3.685800265884609e-06\n", "9.87026e-05",
     "double steps; x87 extended-precision steps show 9.87025e-05"),
    ("61440\n3.448\n", "63558.5", "rate + 100 in double; in single precision it shows 63558.4"),
    ("472101.78\n1.123\n", "477404",
     "a float tie in double; x87 extended precision and capital x rate / 100 + capital show 477403"),
    ("864\n3.757\n", "896.46", "the product before the quotient; capital / 100 first shows 896.461"),
    ("123456\n7.25\n", "132407", "rounded to six digits"),
    ("999999\n0.5\n", "1.005e+06", "exponent form"),
    ("1000000\n5\n", "1.05e+06", "exponent form, trailing zeros dropped"),
    ("0.001\n5\n", "0.00105", "small result"),
    ("-500\n-100\n", "-0", "negative zero keeps its sign"),
    ("3e38\n50\n", "Infinity", "quotient beyond the single-precision range"),
    ("1e39\n5\n", "Infinity", "entry beyond the single-precision range"),
    ("1e39\n-100\n", "-NaN", "infinity times zero"),
    ("3.40282356e38\n0\n", "3.40282e+38", "largest float from its decimal"),
    ("3.40282357e38\n0\n", "Infinity", "just past the largest float"),
    ("1e-45\n0\n", "1.4013e-45", "smallest subnormal"),
    ("-1e-50\n0\n", "-0", "underflow keeps the sign"),
    ("1.0000000596046447753906251\n23.45649\n", "1.23456",
     "two roundings in the entry; one rounding would show 1.23457"),
    # The decimal lies just above the midpoint between a double that is the
    # midpoint of two floats and the next double. Rounded once it gives that
    # next double and so the upper float. Rounded first to x87 extended
    # precision, as the 32-bit C++ runtime's conversion would at mingw-w64's
    # own start-up, it ties to the float midpoint and then to the lower
    # float, 5.69915e+25.
    ("5.6991550162962e25\n0\n", "5.69916e+25", "conversion rounded once to double"),
    ("1" + "0" * 399 + "\n", "Infinity", "a number text cut after 349 bytes"),
    ("abc\n", "0", "no number: both amounts stay zero"),
    ("", "0", "empty standard input"),
]


def check_results(wine, exe):
    failures = Failures()
    for stdin_text, shown, why in RESULT_CASES:
        status, output = wine.run(exe, stdin_text.encode("ascii"))
        failures.expect_equal(f"{stdin_text[:40]!r} ({why}): exit status", status, 0)
        failures.expect_equal(f"{stdin_text[:40]!r} ({why}): output", output, transcript(shown))
    return failures.report(2 * len(RESULT_CASES))


# Text mode on standard input, in whole runs: each row is what the file holds
# and the result line it gives. (Whether byte 26 ends the input or is a byte
# that is no number does not show in the output; the read probe tells.)
TEXT_MODE_CASES = [
    (b"1000\r\n5\r\n", "1050", "CRLF line ends"),
    (b"1000\r\n5", "1050", "no line end after the rate"),
    (b"1000\r\n\x1a5\r\n", "1000", "Ctrl-Z before the rate"),
]


def check_text_mode(wine, exe):
    failures = Failures()
    for through in ("files", "pipes"):
        for stdin_bytes, shown, why in TEXT_MODE_CASES:
            status, output = wine.run(exe, stdin_bytes, through)
            what = f"{stdin_bytes!r} through {through} ({why})"
            failures.expect_equal(f"{what}: exit status", status, 0)
            failures.expect_equal(f"{what}: output", output, transcript(shown))
    return failures.report(4 * len(TEXT_MODE_CASES))


# Standard input as the program's reads see it, through the read probe, which
# writes each byte it read as its decimal code in angle brackets.
READ_PROBE_CASES = [
    (b"a\r\nb\r\n", b"a<10>b<10>"),
    (b"a\rb\n", b"a<13>b<10>"),
    (b"a\r\r\nb", b"a<13><10>b"),
    (b"12\x1a34\r\n", b"12"),
    (b"\x1a", b""),
    (b"\t\x0b\x0c\xff", b"<9><11><12><255>"),
]


def check_read_probe(wine, probe):
    failures = Failures()
    for through in ("files", "pipes"):
        for stdin_bytes, seen in READ_PROBE_CASES:
            status, output = wine.run(probe, stdin_bytes, through)
            failures.expect_equal(f"{stdin_bytes!r} through {through}: exit status", status, 0)
            # The probe ends with "\n", which text mode writes as "\r\n".
            failures.expect_equal(f"{stdin_bytes!r} through {through}: bytes read", output,
                                  seen + b"\r\n")
    return failures.report(4 * len(READ_PROBE_CASES))


# Terminal control sequences that Wine's console writes around the text.
CURSOR_FORWARD = re.compile(rb"\x1b\[(\d*)C")
OTHER_CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def screen_text(terminal_bytes):
    """The characters a terminal shows from terminal_bytes: a cursor moved
    forward over a fresh line stands for spaces, other controls show nothing."""
    spaced = CURSOR_FORWARD.sub(lambda move: b" " * int(move.group(1) or b"1"), terminal_bytes)
    return OTHER_CONTROL.sub(b"", spaced).decode("ascii", "replace")


class ConsoleRun:
    """The program with a console: a pseudo-terminal in raw mode is its
    standard input, from which Wine makes the console. Standard output goes
    to the file at output_path, which shows what has been delivered, or with
    no output_path to the console too, whose screen comes back here."""

    def __init__(self, wine, exe, output_path=None):
        self.output_path = output_path
        self.screen = b""
        self.keyboard, terminal = pty.openpty()
        tty.setraw(terminal)
        stdout_file = open(output_path, "wb") if output_path else None
        self.process = subprocess.Popen(
            wine.command(exe), stdin=terminal, stdout=stdout_file or terminal,
            stderr=subprocess.DEVNULL, env=wine.env, start_new_session=True)
        if stdout_file:
            stdout_file.close()
        os.close(terminal)

    def delivered(self):
        with open(self.output_path, "rb") as stdout_file:
            return stdout_file.read()

    def wait_until(self, condition, seconds=RUN_LIMIT_SECONDS / 2):
        """Waits until condition() holds; False if the program ended or the
        time ran out first."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.read_screen(0.05)
            if condition():
                return True
            if self.process.poll() is not None:
                return False
        return False

    def wait_for_output(self, tail):
        """Waits until the delivered output ends with tail."""
        return self.wait_until(lambda: self.delivered().endswith(tail))

    def wait_for_screen(self, text):
        """Waits until the screen shows text."""
        return self.wait_until(lambda: text in screen_text(self.screen))

    def still_waiting_after(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.read_screen(0.05)
            if self.process.poll() is not None:
                return False
        return True

    def read_screen(self, seconds):
        # Read all the time, so that the console never blocks on a full
        # terminal.
        ready, _, _ = select.select([self.keyboard], [], [], seconds)
        if ready:
            try:
                self.screen += os.read(self.keyboard, 4096)
            except OSError:
                pass

    def type(self, keys):
        os.write(self.keyboard, keys)

    def exit_status(self, seconds=RUN_LIMIT_SECONDS / 2):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.process.poll() is None:
            self.read_screen(0.05)
        return self.process.poll()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.keyboard)


def check_console_key(wine, exe):
    """Answers typed at the console, then the key wait: it waits on the
    console with the closing notice pending, and any key ends it with 0."""
    failures = Failures()
    checks = 0
    scratch = os.path.join(wine.prefix, "..", "runs")
    os.makedirs(scratch, exist_ok=True)
    # Enter is a carriage return on a raw terminal. The "7" typed after the
    # rate stays unread in standard input and must not end the key wait.
    for answers, shown in [((b"1000\r", b"5\r"), "1050"), ((b"1000\r", b"5 7\r"), "1050")]:
        run = ConsoleRun(wine, exe, os.path.join(scratch, f"{os.getpid()}.console"))
        try:
            checks += 6
            failures.expect("the capital prompt is delivered before the capital is read",
                            run.wait_for_output(windows_text(OPENING + "\n\n" + CAPITAL_PROMPT)))
            run.type(answers[0])
            failures.expect("the rate prompt is delivered before the rate is read",
                            run.wait_for_output(windows_text("\n" + RATE_PROMPT)))
            run.type(answers[1])
            before_notice = windows_text("\n" + RESULT + shown + "\n" * 17)
            failures.expect("the result and the line ends are delivered",
                            run.wait_for_output(before_notice))
            failures.expect(f"{answers!r}: the program waits for a key",
                            run.still_waiting_after(2.0))
            run.type(b"x")
            failures.expect_equal(f"{answers!r}: exit status after the key", run.exit_status(), 0)
            expected = windows_text(OPENING + "\n\n" + CAPITAL_PROMPT + "\n" + RATE_PROMPT + "\n"
                                    + RESULT + shown + "\n" * 17 + NOTICE)
            failures.expect_equal(f"{answers!r}: output", run.delivered(), expected)
        finally:
            run.close()
            os.remove(run.output_path)
    return failures.report(checks)


def check_console_screen(wine, exe):
    """Standard input and output both on the console, as a user runs the
    program: each prompt shows before its answer is typed, the console echoes
    the answers, and the closing notice shows while the program waits."""
    failures = Failures()
    run = ConsoleRun(wine, exe)
    try:
        failures.expect("the capital prompt shows before the capital is typed",
                        run.wait_for_screen(OPENING + "\r\n\r\n" + CAPITAL_PROMPT))
        run.type(b"1000\r")
        failures.expect("the rate prompt shows before the rate is typed",
                        run.wait_for_screen(RATE_PROMPT))
        run.type(b"5\r")
        failures.expect("the closing notice shows while the program waits",
                        run.wait_for_screen(NOTICE) and run.still_waiting_after(2.0))
        # The screen as the user sees it: the echoed answers and Enters, each
        # line end of the program's leaving an empty line, the notice last.
        lines = screen_text(run.screen).split("\r\n")
        failures.expect_equal("the screen", [line.rstrip() for line in lines],
                              [OPENING, "", CAPITAL_PROMPT + "1000", "", RATE_PROMPT + "5", "",
                               RESULT + "1050"] + [""] * 16 + [NOTICE])
        run.type(b"x")
        failures.expect_equal("exit status after the key", run.exit_status(), 0)
    finally:
        run.close()
    return failures.report(5)


def check_no_console(wine, exe):
    """Without a console the key wait returns at once: the run ends by itself
    with 0, whatever standard input holds after the two amounts."""
    failures = Failures()
    # A wait that never ended would be cut by the time limit, with status 124.
    status, output = wine.run(exe, b"1000\n5\nmore lines\nthat stay unread\n")
    failures.expect_equal("exit status without a console", status, 0)
    failures.expect_equal("output without a console", output, transcript("1050"))
    return failures.report(2)


def prepare_prefix(wine):
    """Makes the prefix once, then starts a Wine server that stays for the
    whole test run: a server that ends between two runs, as it does three
    seconds after its last client, races with the next run's start."""
    if not os.path.exists(os.path.join(wine.prefix, "system.reg")):
        shutil.rmtree(wine.prefix, ignore_errors=True)
        os.makedirs(wine.prefix)
        status = subprocess.run(wine.command("wineboot", "-i"), **QUIET, env=wine.env).returncode
        if status != 0:
            return status
    subprocess.run(wine.server_command("-w"), **QUIET, env=wine.env)
    return subprocess.run(wine.server_command(f"-p{SERVER_STAYS_SECONDS}"), **QUIET,
                          env=wine.env).returncode


def stop_wine(wine):
    if os.path.exists(os.path.join(wine.prefix, "system.reg")):
        subprocess.run(wine.server_command("-k"), **QUIET, env=wine.env)
    return 0


GROUPS = {
    "results": check_results,
    "text-mode": check_text_mode,
    "read-probe": check_read_probe,
    "console-key": check_console_key,
    "console-screen": check_console_screen,
    "no-console": check_no_console,
}


def main(argv):
    if len(argv) != 5:
        print(__doc__)
        return 2
    wine = Wine(argv[1], argv[2])
    group, exe = argv[3], argv[4]
    if group == "prepare-prefix":
        return prepare_prefix(wine)
    if group == "stop-wine":
        return stop_wine(wine)
    return GROUPS[group](wine, exe)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
