#!/usr/bin/env python3
"""Fails when a doc names, in code style, something that does not exist.

Usage: doc_names.py [--root DIR] BUILD_DIR

The docs are README.md, CONTRIBUTING.md, docs/*.md and the manual pages
(man/*.1.in) of the git checkout DIR (default: the current folder). What
they may name is read from the tree itself (git's files and their folders,
the targets and tests its CMake files define, the words of its files but
the docs), from CMakePresets.json, and from BUILD_DIR, a configured and
built build of the tree (Unix Makefiles): its targets, and its ctest list
with the tests' labels (a GoogleTest program lists its cases only once
built).

Each name that is not there is printed as DOC:LINE: `NAME` (KIND): WHY, and
the check exits 1 if there is any. Which spans count as names, and of which
kind, is said at each rule below.
"""

import argparse
import dataclasses
import fnmatch
import json
import os
import re
import shlex
import subprocess
import sys

# The tools' output is parsed: read it in the C locale, whatever the caller's.
TOOL_ENV = dict(os.environ, LC_ALL="C")

DOC_PATTERNS = ("README.md", "CONTRIBUTING.md", "docs/*.md", "man/*.1.in")

# Identifiers and terms that the docs rightly name and no file of the tree
# holds.
NOT_IN_THE_TREE = {
    "handle_intel": "glibc's start-up code that reads the processor's cache "
                    "descriptors, as callgrind names it in a measured cost",
    "rt_sigaction": "a Linux system call as strace names it; the code calls sigaction",
    "arch_prctl": "a system call of the C library's start-up, as strace names it",
    "set_tid_address": "a system call of the C library's start-up, as strace names it",
    "set_robust_list": "a system call of the C library's start-up, as strace names it",
    "dpkg-shlibdeps": "debhelper runs it for the package's dependencies; "
                      "debian/control has only its result, ${shlibs:Depends}",
    "xcode-select": "Apple's installer of its command line tools, for Mac users",
    "gcc-12": "Debian's source package of the compiler and of libstdc++, "
              "whose updates the Debian package takes in only when rebuilt",
    "Static-Built-Using": "a field of Debian's that the package leaves out, "
                          "since Debian 12's lintian warns about it",
    "arm-linux-musleabihf": "zig's target for a 32-bit ARM download, tried and not "
                            "shipped",
}
# Relative paths that are not the tree's: the folders that `cmake --install`
# makes under the prefix it is given.
OUTSIDE_THE_TREE = {
    "bin/": "the install prefix's folder of programs",
    "share/": "the install prefix's folder of manual pages",
}
# Folders of build/ that no preset builds into.
BUILD_FOLDERS_OF_SCRIPTS = {
    "packages": "packaging/build-twice leaves its packages there by default",
}


def run_tool(args):
    return subprocess.run(args, env=TOOL_ENV, check=True, capture_output=True,
                          encoding="utf-8").stdout


# --- What exists ---------------------------------------------------------------

@dataclasses.dataclass
class Names:
    docs: list  # the docs to read
    files: set  # the tree's files and folders, and what CMake makes of a X.in
    extensions: set  # the endings of the tree's file names (cpp, cmake, md...)
    programs: set  # FOLDER/NAME for the targets of each folder's CMakeLists.txt
    words_by_file: list  # the words of each file that is evidence
    terms: set  # the hyphenated words of those files, and the files' names
    presets: dict  # kind (configure, build, test, workflow, any) to names
    targets: set
    tests: list  # ctest's names, as its -R matches them
    test_forms: set  # the names, suites and cases the docs name tests by
    labels: set


def tracked_files(root):
    listing = run_tool(["git", "-C", root, "ls-files", "-z"])
    return sorted(path for path in listing.split("\0") if path)


def folders_of(files):
    folders = set()
    for path in files:
        parts = path.split("/")[:-1]
        folders.update("/".join(parts[:end]) for end in range(1, len(parts) + 1))
    return folders


def extension(name):
    base = name.rsplit("/", 1)[-1]
    return base.rsplit(".", 1)[1] if "." in base else ""


def is_doc(path):
    return any(fnmatch.fnmatchcase(path, pattern) for pattern in DOC_PATTERNS)


# This check and its test name what is missing on purpose.
OWN_FILES = ("scripts/doc_names.py", "tests/doc_names/")


def is_evidence(path):
    """Whether a file's words and definitions show that a name exists: not
    a doc's, or prose like one, nor this check's own."""
    return not path.endswith((".md", ".1.in")) and not path.startswith(OWN_FILES)


def read_text(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as file:
        return file.read()


# A hyphenated word, as packages, tools and scripts are named (qemu-user-static,
# g++-mingw-w64-i686, check-deb), but not a number (2.5e-3).
TERM = re.compile(r"[A-Za-z][\w.+:]*(?:-[\w.+:]+)+")


def words_of_files(root, files):
    """The words, and the hyphenated words, of each file that is evidence."""
    texts = [read_text(root, path) for path in files if is_evidence(path)]
    words = [set(re.findall(r"\w+", text)) for text in texts]
    terms = {term.rstrip(".:") for text in texts for term in TERM.findall(text)}
    return words, terms


PRESET_KINDS = {"configure": "configurePresets", "build": "buildPresets",
                "test": "testPresets", "workflow": "workflowPresets"}


def preset_names(root):
    """The presets a user can name, by kind: hidden ones are only bases of
    others. The kind "any" holds them all."""
    presets = json.loads(read_text(root, "CMakePresets.json"))
    names = {kind: {preset["name"] for preset in presets.get(key, []) if not preset.get("hidden")}
             for kind, key in PRESET_KINDS.items()}
    names["any"] = set().union(*names.values())
    return names


# A target or test that a CMake file of the tree defines by a literal name,
# with CMake's own commands or with interesse_download, the project's own
# that adds a download's target (zip, tarball). The build read is one
# preset's: these stand for the targets and tests that only other presets
# configure (the Windows ones), and for the programs of a project of its own
# (bench/).
CMAKE_DEFINITION = re.compile(
    r"\b(add_executable|add_library|add_custom_target|add_test|interesse_download)"
    r"\(\s*(?:NAME\s+)?([\w.+/-]+)(?=[\s)])", re.IGNORECASE)


def cmake_definitions(root, files):
    """The targets and tests the tree's CMake files define, and FOLDER/NAME
    for each target of a folder's CMakeLists.txt."""
    targets, tests, programs = set(), set(), set()
    for path in files:
        if not path.endswith((".cmake", "CMakeLists.txt")) or not is_evidence(path):
            continue
        for command, name in CMAKE_DEFINITION.findall(read_text(root, path)):
            if command.lower() == "add_test":
                tests.add(name)
            else:
                targets.add(name)
                programs.add(f"{os.path.dirname(path)}/{name}")
    return targets, tests, programs


def build_targets(build_dir):
    listing = run_tool(["cmake", "--build", build_dir, "--target", "help"])
    targets = set(re.findall(r"^\.\.\. (\S+)", listing, re.MULTILINE))
    if not targets:
        raise SystemExit(f"doc_names: no targets in {build_dir} (not a Unix Makefiles build?)")
    return targets


def build_tests(build_dir):
    listing = json.loads(run_tool(["ctest", "--test-dir", build_dir, "--show-only=json-v1"]))
    names = [test["name"] for test in listing["tests"]]
    labels = {label for test in listing["tests"] for prop in test.get("properties", [])
              if prop["name"] == "LABELS" for label in prop["value"]}
    if not names:
        raise SystemExit(f"doc_names: ctest lists no test in {build_dir}")
    return names, labels


# A GoogleTest case as ctest names it: [Prefix/]Suite.Case[/Param], and for a
# parameterised case a comment that is part of the name ("  # GetParam() = 3").
GTEST_NAME = re.compile(r"^(?:(?P<prefix>\w+)/)?(?P<suite>\w+)\.(?P<case>\w+)(?:/\w+)?$")


def test_name_forms(name):
    """A test's name as the docs name it: whole, or its suite, its case, its
    suite and case with or without the prefix."""
    name = name.split("  # ", 1)[0]
    match = GTEST_NAME.match(name)
    if not match:
        return {name}
    suite, case, prefix = match["suite"], match["case"], match["prefix"]
    forms = {name, suite, case, f"{suite}.{case}"}
    if prefix:
        forms.update({f"{prefix}/{suite}", f"{prefix}/{suite}.{case}"})
    return forms


def read_names(root, build_dir):
    files = tracked_files(root)
    tree_targets, tree_tests, programs = cmake_definitions(root, files)
    tests, labels = build_tests(build_dir)
    made_from_templates = {path[:-len(".in")] for path in files if path.endswith(".in")}
    words, terms = words_of_files(root, files)
    return Names(
        docs=[path for path in files if is_doc(path)],
        files=set(files) | folders_of(files) | made_from_templates,
        extensions={extension(path) for path in files} - {""},
        programs=programs,
        words_by_file=words,
        terms=terms | {path.rsplit("/", 1)[-1] for path in files},
        presets=preset_names(root),
        targets=build_targets(build_dir) | tree_targets,
        tests=tests + sorted(tree_tests),
        test_forms=set().union(*map(test_name_forms, tests)) | tree_tests,
        labels=labels,
    )


# --- What the docs name ------------------------------------------------------------

@dataclasses.dataclass
class Mention:
    doc: str
    line: int
    text: str
    before: str = ""  # the prose right before it, for a word that says its kind
    after: str = ""
    header: str = ""  # the header of its table column, if it is in a table
    command: bool = False  # a line of a code block: read as a command line
    link: bool = False  # the target of a Markdown link


# The docs' Markdown is read for what this check needs and no more: code
# blocks, code spans, tables' header rows and links. A code span is
# CommonMark's: a run of backticks up to the next run of the same length,
# across the line ends of its paragraph.
CODE_SPAN = re.compile(r"(?<!`)(`+)(?!`)(.+?)(?<!`)\1(?!`)", re.DOTALL)
LINK = re.compile(r"\]\(([^)\s]+)\)")
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})\s*(\S*)")
LIST_ITEM = re.compile(r"^ {0,3}([-*+]|\d+[.)])\s")
INDENTED_CODE = re.compile(r"^( {4}|\t)")
TABLE_DELIMITER = re.compile(r"^[\s|:-]+$")
# The code blocks whose lines are commands; the others (text) show output.
COMMAND_LANGUAGES = {"", "sh", "bash", "shell"}


def spans_in(doc, first_line, text, header=""):
    """The code spans and link targets of a paragraph or a table cell."""
    for match in CODE_SPAN.finditer(text):
        line = first_line + text.count("\n", 0, match.start())
        content = " ".join(match[2].split())
        if header:
            content = content.replace("\\|", "|")  # a pipe in a table cell is escaped
        yield Mention(doc, line, content, before=text[:match.start()],
                      after=text[match.end():], header=header)
    outside_spans = CODE_SPAN.sub(lambda span: "\n" * span[0].count("\n"), text)
    for match in LINK.finditer(outside_spans):
        if not re.match(r"^[a-z]+:", match[1]):
            line = first_line + outside_spans.count("\n", 0, match.start())
            yield Mention(doc, line, match[1], link=True)


def table_cells(row):
    row = row.strip()
    row = row[1:] if row.startswith("|") else row
    row = row[:-1] if row.endswith("|") and not row.endswith("\\|") else row
    return re.split(r"(?<!\\)\|", row)


def table_row_mentions(doc, number, row, header):
    if TABLE_DELIMITER.match(row):
        return
    for column, cell in enumerate(table_cells(row)):
        yield from spans_in(doc, number, cell, header[column] if column < len(header) else "")


def markdown_mentions(doc, text):
    paragraph, paragraph_start = [], 0
    fence, fence_language = None, ""
    header, in_list, after_blank = None, False, True

    def end_paragraph():
        yield from spans_in(doc, paragraph_start, "\n".join(paragraph))
        paragraph.clear()

    for number, line in enumerate(text.split("\n"), 1):
        fence_mark = FENCE.match(line)
        if fence:
            if fence_mark and fence_mark[1][0] == fence[0] and len(fence_mark[1]) >= len(fence):
                fence = None
            elif fence_language in COMMAND_LANGUAGES:
                yield Mention(doc, number, line, command=True)
            continue
        if fence_mark:
            yield from end_paragraph()
            fence, fence_language = fence_mark[1], fence_mark[2].lower()
            continue
        if not line.strip():
            yield from end_paragraph()
            header, after_blank = None, True
            continue
        if LIST_ITEM.match(line):
            in_list = True
        elif not line.startswith((" ", "\t")):
            in_list = False
        # An indented code block starts after a blank line, outside a list,
        # whose continuation lines are indented too.
        if after_blank and not in_list and not paragraph and INDENTED_CODE.match(line):
            yield Mention(doc, number, line.strip(), command=True)
            continue
        after_blank = False
        if line.lstrip().startswith("|"):
            yield from end_paragraph()
            header = header or [cell.strip().lower() for cell in table_cells(line)]
            yield from table_row_mentions(doc, number, line, header)
            continue
        if not paragraph:
            paragraph_start = number
        paragraph.append(line)
    yield from end_paragraph()


# The manual pages set names in bold or italics: .B and .I set all their
# arguments so, .BR and .IR the odd ones, .RB and .RI the even ones; \fB,
# \fI and \f(CW do it inline. Their examples (.EX) show sessions.
FONT_MACRO = re.compile(r"^\.(B|I|BI|IB|BR|IR|RB|RI)(?:\s+(.*))?$")
INLINE_FONT = re.compile(r"\\f(?:B|I|\(CW|\[CW\]|\[B\]|\[I\])(.*?)\\f(?:R|P|\[\]|\[R\])")
ROFF_ESCAPES = {"\\-": "-", "\\(aq": "'", "\\(rs": "\\", "\\&": "", "\\c": "", "\\e": "\\"}


def unescape_roff(text):
    for escape, character in ROFF_ESCAPES.items():
        text = text.replace(escape, character)
    return text


def roff_arguments(text):
    text = text.replace("\\ ", "\0")  # an unbreakable space does not part arguments
    arguments = re.findall(r'"((?:[^"]|"")*)"|(\S+)', text)
    return [(quoted or bare).replace("\0", " ") for quoted, bare in arguments]


def marked_in_roff_line(line):
    marked = [match[1] for match in INLINE_FONT.finditer(line)]
    macro = FONT_MACRO.match(line)
    if macro and macro[2]:
        arguments = roff_arguments(macro[2])
        font = macro[1]
        if font in ("B", "I", "BI", "IB"):
            marked += arguments
        else:
            marked += arguments[1 if font.startswith("R") else 0::2]
    return [unescape_roff(name).strip() for name in marked]


def manual_mentions(doc, text):
    in_example = False
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith((".EX", ".EE")):
            in_example = line.startswith(".EX")
        elif not in_example and not line.startswith('.\\"'):
            for name in marked_in_roff_line(line):
                yield Mention(doc, number, name)


def doc_mentions(root, docs):
    for path in docs:
        reader = markdown_mentions if path.endswith(".md") else manual_mentions
        yield from reader(path, read_text(root, path))


# --- Which kind of name a span claims to be --------------------------------------

# A word right before or after a span that says what it names: "preset
# `asan`", "the `libcxx-release` lane", "target `zip`", "the test
# `hardening`", "label `terminal`", "the script `x`". It reaches over a list
# of spans ("presets `a`, `b`").
KIND_WORDS = {
    "preset": "preset", "presets": "preset", "lane": "preset", "lanes": "preset",
    "target": "target", "targets": "target", "test": "test", "tests": "test",
    "label": "label", "labels": "label", "script": "file", "scripts": "file",
}
LIST_OF_SPANS = r"(?:`[^`]*`\s*(?:,|,?\s*and|,?\s*or)\s*)*"
KIND_BEFORE = re.compile(r"\b(\w+)\s*\(?\s*" + LIST_OF_SPANS + r"$")
KIND_AFTER = re.compile(r"^(?:\s*(?:,|,?\s*and|,?\s*or)\s*`[^`]*`)*\s*(\w+)")
# A table column whose header says what its cells name.
KIND_HEADERS = {"preset": "preset", "case": "test"}


def claimed_kind(mention):
    if mention.header in KIND_HEADERS:
        return KIND_HEADERS[mention.header]
    for pattern, text in ((KIND_BEFORE, mention.before), (KIND_AFTER, mention.after)):
        match = pattern.search(text)
        if match and match[1].lower() in KIND_WORDS:
            return KIND_WORDS[match[1].lower()]
    return None


PATH_SHAPE = re.compile(r"^[\w.+*<>~@/-]+$")
SUITE_SHAPE = re.compile(r"^[A-Z][A-Za-z0-9]*Test$")
# Suite and case in CamelCase, so that a file name in capitals (README.TXT)
# is not taken for one.
GTEST_SHAPE = re.compile(r"^(?:\w+/)?[A-Z]\w*[a-z]\w*\.[A-Z]\w*[a-z]\w*(?:/\w+)?$")
IDENTIFIER = re.compile(r"^[A-Za-z_]\w*$")
# An argument in capitals stands for a value, as in a usage line (P, OUT_DIR).
PLACEHOLDER = re.compile(r"^[A-Z][A-Z0-9_]*$")


def looks_like_code(word):
    """snake_case, CAPS_WITH_UNDERSCORES or CamelCase: a word of a program,
    where a plain word (kill, SIGTTOU, tmux) may be anyone's."""
    return "_" in word.strip("_") or re.search(r"^[A-Z].*[a-z0-9][A-Z]", word) is not None


def code_identifier(token):
    """The parts of the identifier a span names, or None if it names none.

    A span is code if it is qualified (Class::member, but not std::), a call
    (name(), name(arguments), object.member()), or a word that looks like
    code; -DNAME=VALUE and NAME=VALUE name the variable. A lone name that
    starts with an underscore is reserved for the C and C++ implementation."""
    token = re.sub(r"^-D", "", token)
    token = re.sub(r"^(\w+)=.*$", r"\1", token)
    call = re.match(r"^([\w:.~]+)\((.*)\)$", token)
    if call:
        token = call[1]
    parts = token.split("::") if "::" in token else token.split(".") if call else [token]
    if not all(IDENTIFIER.match(part) for part in parts) or parts[0] == "std":
        return None
    if len(parts) == 1 and (parts[0].startswith("_") or not (call or looks_like_code(parts[0]))):
        return None
    return parts


# --- Checking what a span names ------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Missing:
    doc: str
    line: int
    name: str
    kind: str
    why: str

    def __str__(self):
        return f"{self.doc}:{self.line}: `{self.name}` ({self.kind}): {self.why}"


class Checker:
    """Each check returns what is missing as (name, kind, why) triples."""

    def __init__(self, names):
        self.names = names

    def check(self, mention):
        if mention.link:
            return self.check_link(mention.doc, mention.text)
        if mention.command or len(mention.text.split()) > 1:
            return self.check_command(mention.text)
        return self.check_token(mention.text, claimed_kind(mention))

    # A single word. A GoogleTest name first; then a path, since no other
    # name has a slash, and a file name with one of the tree's endings; then
    # what the words around it say it is; then the shapes of a test suite, a
    # hyphenated term and code. Any other word (a command, a flag, a number,
    # a system's constant) claims nothing here.
    def check_token(self, token, kind=None):
        if GTEST_SHAPE.match(token):
            return self.check_test(token)
        if "/" in token and PATH_SHAPE.match(token):
            return self.check_path(token, in_prose=True)
        if kind == "file" or self.looks_like_file_name(token):
            return self.check_file_name(token)
        if kind == "preset":
            return self.check_preset(token)
        if kind == "target":
            return self.check_target(token)
        if kind == "test":
            return self.check_test(token, also_programs=True)
        if kind == "label":
            return self.check_label(token)
        if SUITE_SHAPE.match(token):
            return self.check_test(token)
        if TERM.fullmatch(token):
            return self.check_term(token)
        parts = code_identifier(token)
        return self.check_identifier(token, parts) if parts else []

    def looks_like_file_name(self, token):
        """A name that ends as the tree's files do (.cpp, .py, .clang-tidy), or
        a glob of such names (fake_system.*)."""
        return bool(PATH_SHAPE.match(token)) and extension(token) in self.names.extensions | {"*"}

    def check_preset(self, token, kind="any"):
        pattern = re.sub(r"<[^>]*>", "*", token)
        if PLACEHOLDER.match(token) or fnmatch.filter(self.names.presets[kind], pattern):
            return []
        what = "preset" if kind == "any" else f"{kind} preset"
        return [(token, "preset", f"no such {what} in CMakePresets.json")]

    def check_target(self, token):
        if PLACEHOLDER.match(token) or token in self.names.targets:
            return []
        return [(token, "target", "no such target")]

    def check_test(self, token, also_programs=False):
        if token in self.names.test_forms or (also_programs and token in self.names.targets):
            return []
        return [(token, "test", "no such test in ctest's list")]

    def check_label(self, token):
        return [] if token in self.names.labels else [(token, "label", "no test has this label")]

    # A package, a tool, a script or a test group by a hyphenated name: the
    # tree names every one the project uses (scripts/install-deps its
    # packages, the scripts their tools).
    def check_term(self, token):
        if token in NOT_IN_THE_TREE or token in self.names.terms:
            return []
        return [(token, "term", "no file of the tree names it")]

    # Code: every part of a qualified name must be a word of one file.
    def check_identifier(self, token, parts):
        held = any(set(parts) <= words for words in self.names.words_by_file)
        if held or token in NOT_IN_THE_TREE:
            return []
        return [(token, "identifier", "no file of the tree holds it")]

    # Paths. Absolute ones, ~ and .. are outside the tree and not looked at;
    # so are ./NAME (a file in the reader's folder, as an unpacked download)
    # and a path that starts with a placeholder (<scratch>/tmux.socket).
    # build/PRESET/... is what a preset builds: PRESET must be one, and a
    # program right in it a target. Any other path is a file or folder of
    # the tree, which a glob (*, or a <placeholder>) must match; FOLDER/NAME
    # is also the program NAME of FOLDER's own CMakeLists.txt (bench/).
    def check_path(self, token, in_prose=False):
        path = re.sub(r":\d+(-\d+)?$", "", token).rstrip("/")
        if token.startswith("./") and not self.rooted(token):
            return []
        path = re.sub(r"^(\./)+", "", path)
        if not path or path in (".", "..") or path.startswith(("/", "~", "../", "<")):
            return []
        if path.split("/")[0] == "build":
            return self.check_build_path(token, path)
        if in_prose and any(token.startswith(prefix) for prefix in OUTSIDE_THE_TREE):
            return []
        if self.exists(path) or path in self.names.programs:
            return []
        # A doc may name a file by its path below the folder it speaks of.
        if in_prose and self.exists("*/" + path):
            return []
        return [(token, "path", "no such file or folder in the tree")]

    def rooted(self, word):
        """Whether a path starts at a folder or file of the tree's top, or at
        build/, and is no example (path/to/other.exe) or a path elsewhere."""
        first = re.sub(r"^(\./)+", "", word).split("/")[0]
        return first == "build" or first in self.names.files

    def exists(self, path):
        pattern = re.sub(r"<[^>]*>", "*", path)
        if re.search(r"[*?\[]", pattern):
            return bool(fnmatch.filter(self.names.files, pattern))
        return pattern in self.names.files

    def check_build_path(self, token, path):
        parts = path.split("/")
        if len(parts) < 2:
            return []
        if parts[1] in BUILD_FOLDERS_OF_SCRIPTS:
            return []
        missing = self.check_preset(parts[1], "configure")
        if len(parts) == 3 and not token.endswith("/") and not extension(parts[2]):
            missing += self.check_target(parts[2])
        return missing

    def check_file_name(self, token):
        if self.exists(token) or self.exists("*/" + token):
            return []
        return [(token, "file", "no file of this name in the tree")]

    def check_link(self, doc, target):
        path = target.split("#", 1)[0]
        if not path or self.exists(os.path.normpath(os.path.join(os.path.dirname(doc), path))):
            return []
        return [(target, "link", "no such file or folder in the tree")]

    # A command line, in a code block or in a span of several words. Each
    # command's first word is read as a span of its own, and so is a
    # VAR=VALUE before it. After it, only these are names: the presets of
    # cmake and ctest (of the kind the command takes), cmake's --target and
    # -D variables, ctest's -R, -E, -L and -LE, --gtest_filter, and paths
    # into the tree or the build folder.
    def check_command(self, text):
        try:
            words = shlex.split(text, comments=True)
        except ValueError:
            words = text.split()
        # Redirections (2>, </dev/null), not placeholders (<preset>).
        words = [re.sub(r"^\d*[<>]+(?![^<>/]*>)", "", word) for word in words]
        missing, command = [], []
        for word in words + [";"]:
            if word in ("&&", "||", "|", ";", "&"):
                missing += self.check_one_command(command)
                command = []
            else:
                command.append(word)
        return missing

    def check_one_command(self, words):
        missing = []
        while words and re.match(r"^\w+=", words[0]):
            missing += self.check_token(words.pop(0))
        if not words:
            return missing
        missing += self.check_token(words[0])
        tool = next((word for word in words if word in ("cmake", "ctest")), None)
        preset_kind = ("test" if tool == "ctest" else "workflow" if "--workflow" in words
                       else "build" if "--build" in words else "configure")
        for index, word in enumerate(words[1:], 1):
            option, equals, value = word.partition("=")
            value = value if equals else (words[index + 1] if index + 1 < len(words) else "")
            missing += self.check_argument(tool, preset_kind, word, option, value)
        return missing

    def check_argument(self, tool, preset_kind, word, option, value):
        if tool and option == "--preset":
            return self.check_preset(value, preset_kind)
        if tool == "cmake" and option == "--target":
            return self.check_target(value)
        if tool == "cmake" and word.startswith("-D"):
            return self.check_token(word if len(word) > 2 else value)
        if tool == "ctest" and option in ("-R", "-E", "--tests-regex", "--exclude-regex"):
            return [] if self.any_matches(value, self.names.tests) else [
                (value, "test", "matches no test in ctest's list")]
        if tool == "ctest" and option in ("-L", "-LE", "--label-regex", "--label-exclude"):
            return [] if self.any_matches(value, self.names.labels) else [
                (value, "label", "matches no label in ctest's list")]
        if option == "--gtest_filter":
            return self.check_gtest_filter(value)
        if "/" in word and PATH_SHAPE.match(word) and self.rooted(word):
            return self.check_path(word)
        return []

    @staticmethod
    def any_matches(regex, names):
        try:
            return any(re.search(regex, name) for name in names)
        except re.error:
            return False

    def check_gtest_filter(self, text):
        """Every pattern of a filter (POSITIVE:...-NEGATIVE:...) matches a test."""
        patterns = [pattern for part in text.split("-") for pattern in part.split(":") if pattern]
        return [(pattern, "test", "--gtest_filter matches no test in ctest's list")
                for pattern in patterns if not fnmatch.filter(self.names.tests, pattern)]


def find_missing(root, build_dir):
    names = read_names(root, build_dir)
    checker = Checker(names)
    missing = {}
    for mention in doc_mentions(root, names.docs):
        for name, kind, why in checker.check(mention):
            missing.setdefault(Missing(mention.doc, mention.line, name, kind, why))
    return list(missing)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=".", help="the git checkout whose docs are read")
    parser.add_argument("build_dir", help="a configured and built build of it")
    arguments = parser.parse_args()
    missing = find_missing(arguments.root, arguments.build_dir)
    for name in missing:
        print(name)
    if missing:
        print(f"doc_names: {len(missing)} names in the docs do not exist", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
