#!/usr/bin/env python3
"""The names check on a small tree (fixture/) whose docs name, of each kind,
something the tree has and something it lacks. The check must report
exactly what is lacking, each at its line, and pass once the lines that
name it are taken out of the docs.

Usage: check_fixture.py DOC_NAMES FIXTURE SCRATCH
DOC_NAMES is scripts/doc_names.py, FIXTURE the fixture's folder and SCRATCH
a folder to copy it into, configure and check. Exits 77 (skipped) without
git, which the check asks for the tree's files.
"""

import os
import re
import shutil
import subprocess
import sys

TOOL_ENV = dict(os.environ, LC_ALL="C")

# What the check must report on the fixture: doc, line, name and kind.
EXPECTED = [
    ("README.md", 6, "src/missing_code.hpp", "path"),
    ("README.md", 7, "src/missing_*.hpp", "path"),
    ("README.md", 8, "missing_code.hpp", "file"),
    ("README.md", 9, "gone/", "path"),
    ("README.md", 12, "missing", "preset"),
    ("README.md", 13, "base", "preset"),  # hidden: only a base of others
    ("README.md", 15, "missing_target", "target"),
    ("README.md", 18, "missing_test", "test"),
    ("README.md", 19, "PresentSuite.MissingCase", "test"),
    ("README.md", 20, "MissingTest", "test"),
    ("README.md", 22, "missing_label", "label"),
    ("README.md", 24, "PresentClass::missing_member", "identifier"),
    ("README.md", 25, "missing_function()", "identifier"),
    ("README.md", 27, "missing-script", "term"),
    ("README.md", 29, "docs/gone.md", "link"),
    ("docs/guide.md", 6, "missing", "preset"),
    ("docs/guide.md", 11, "MissingCase", "test"),
    ("docs/guide.md", 15, "present", "preset"),  # a configure preset, but no workflow
    ("docs/guide.md", 17, "^missing_test$", "test"),
    ("docs/guide.md", 19, "missing", "preset"),
    ("docs/guide.md", 21, "tools/missing-script", "path"),
    ("docs/guide.md", 30, "missing_label", "label"),
    ("man/fixture.1.in", 5, "tools/missing-tool", "path"),
]
REPORT_LINE = re.compile(r"^(.+?):(\d+): `(.*)` \((\w+)\): ")


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, env=TOOL_ENV, capture_output=True, encoding="utf-8")


def prepare(fixture, scratch):
    """The fixture as a git checkout (the check lists git's files), with its
    preset's build configured."""
    shutil.rmtree(scratch, ignore_errors=True)
    shutil.copytree(fixture, scratch)
    for step in (["git", "init", "-q"], ["git", "add", "-A"], ["cmake", "--preset", "present"]):
        result = run(step, scratch)
        if result.returncode != 0:
            raise SystemExit(f"FAIL: {' '.join(step)}:\n{result.stdout}{result.stderr}")


def reported(doc_names, scratch):
    result = run([sys.executable, "-B", doc_names, "--root", scratch,
                  os.path.join(scratch, "build", "present")], scratch)
    missing = []
    for line in result.stdout.splitlines():
        match = REPORT_LINE.match(line)
        if not match:
            raise SystemExit(f"FAIL: a line the check should not print: {line}\n{result.stderr}")
        missing.append((match[1], int(match[2]), match[3], match[4]))
    return result.returncode, missing, result.stderr


def take_out_lines(scratch, lines_by_doc):
    for doc, numbers in lines_by_doc.items():
        path = os.path.join(scratch, doc)
        with open(path, encoding="utf-8") as file:
            lines = file.read().split("\n")
        kept = [line for number, line in enumerate(lines, 1) if number not in numbers]
        with open(path, "w", encoding="utf-8") as file:
            file.write("\n".join(kept))


def main():
    doc_names, fixture, scratch = map(os.path.abspath, sys.argv[1:4])
    if shutil.which("git") is None:
        print("git is missing: skipped")
        return 77
    prepare(fixture, scratch)
    failures = 0

    status, missing, errors = reported(doc_names, scratch)
    if status != 1 or missing != EXPECTED:
        failures += 1
        print(f"FAIL: on the fixture the check exited {status} and reported:")
        print("\n".join(map(str, missing)) or "(nothing)", errors, sep="\n")
        print("not missing:", sorted(set(missing) - set(EXPECTED)))
        print("missed:", sorted(set(EXPECTED) - set(missing)))

    lines_by_doc = {}
    for doc, line, _, _ in EXPECTED:
        lines_by_doc.setdefault(doc, set()).add(line)
    take_out_lines(scratch, lines_by_doc)
    status, missing, errors = reported(doc_names, scratch)
    if status != 0 or missing:
        failures += 1
        print(f"FAIL: with those lines taken out the check exited {status} and reported:")
        print("\n".join(map(str, missing)) or "(nothing)", errors, sep="\n")

    if failures:
        return 1
    print(f"PASS: the check reported the fixture's {len(EXPECTED)} missing names, "
          "and passed without them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
