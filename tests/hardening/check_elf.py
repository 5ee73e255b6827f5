#!/usr/bin/env python3
"""Reads a Linux build of the program and fails when its hardening is missing.

Usage: check_elf.py READELF OBJDUMP BINARY [--pie]

READELF and OBJDUMP may be GNU binutils' or LLVM's (a clang build's CMake
picks LLVM's where they are installed); what is read here is in both.

Checked in every build (fortify is not: see note_fortify):
- stack protector: the program's own code calls __stack_chk_fail (the static
  C library has that function whether or not our code was protected, so it
  is the calls that count, not the symbol);
- RELRO: a GNU_RELRO segment; and a stack that does not execute;
- BIND_NOW, wherever there is a dynamic section to carry it (dynamically
  linked and static-pie programs);
- x86: main starts with an endbr landing pad (control-flow protection);
  64-bit ARM: main starts with a pointer-authentication or BTI landing pad.
With --pie, also: the program is position-independent (ELF type DYN).

The program's own code is found by its symbols (main and the interesse
namespace). A stripped program, such as the one in the .deb, has none; it
must then be dynamically linked, so that its .text holds only its own code,
the compiler's start files and the C++ runtime linked in (whose Debian 12
build calls no __stack_chk_fail), and on x86-64 main is found from the entry
code.
"""

import os
import re
import subprocess
import sys

# Functions that glibc checks under _FORTIFY_SOURCE when the compiler sees
# the size of the buffer at the call.
FORTIFIABLE = {"poll", "ppoll", "pread", "pread64", "read", "readlink", "recv", "recvfrom"}
OWN_FUNCTION = re.compile(r"^main$|interesse")
CALL_TARGET = re.compile(r"<([^>+@]+)(?:@plt)?>\s*$")
LANDING_PADS = {
    "X86-64": ("endbr64",),
    "80386": ("endbr32",),
    # GNU objdump writes the hint forms in hex, LLVM's in decimal.
    "AArch64": ("paciasp", "pacibsp", "bti", "hint\t#0x19", "hint\t#0x1b", "hint\t#0x22",
                "hint\t#25", "hint\t#27", "hint\t#34"),
}


# The tools' headings in English whatever the caller's locale: in an Italian
# one, readelf says "Macchina:" for "Machine:" and objdump "Disassemblamento
# della sezione" for "Disassembly of section". Their output is decoded as
# UTF-8 here, not in the caller's encoding.
TOOL_ENVIRONMENT = dict(os.environ, LC_ALL="C")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, env=TOOL_ENVIRONMENT,
                          encoding="utf-8", errors="replace").stdout


def own_code(disassembly, has_symbols):
    """Instructions of the program's own functions, by function name.

    Without symbols, the whole of .text as one function named '.text'."""
    code = {}
    current = None
    in_text = False
    for line in disassembly.splitlines():
        section = re.match(r"Disassembly of section (\S+):", line)
        if section:
            in_text = section.group(1) == ".text"
            current = None
            continue
        symbol = re.match(r"([0-9a-f]+) <(.+)>:$", line)
        if symbol:
            name = symbol.group(2)
            if has_symbols:
                current = name if OWN_FUNCTION.search(name) else None
            else:
                current = ".text" if in_text else None
            if current:
                code.setdefault(current, [])
            continue
        instruction = re.match(r"\s+([0-9a-f]+):\s+(.*)$", line)
        if current and instruction:
            code[current].append((int(instruction.group(1), 16), instruction.group(2).strip()))
    return code


def called(instruction):
    """The function an instruction refers to by name, without @plt."""
    target = CALL_TARGET.search(instruction)
    return target.group(1) if target else None


def main_address(disassembly, entry):
    """x86-64 start code hands main to __libc_start_main in %rdi."""
    for line in disassembly.splitlines():
        found = re.match(r"\s+([0-9a-f]+):\s+leaq?\s+\S+,\s*%rdi\s+#\s*(?:0x)?([0-9a-f]+)", line)
        if found and 0 <= int(found.group(1), 16) - entry < 64:
            return int(found.group(2), 16)
    return None


def first_instruction(code, address):
    for instructions in code.values():
        for at, text in instructions:
            if at == address:
                return text
    return None


def check_stack_protector(code):
    checks = sum(1 for body in code.values() for _, text in body
                 if (called(text) or "").startswith("__stack_chk_fail"))
    if not checks:
        return ["no function of the program calls __stack_chk_fail: "
                "built without a stack protector"]
    print(f"ok stack protector: {checks} call(s) to __stack_chk_fail in the program's code")
    return []


def note_fortify(imports):
    """Fortify leaves no mark to check here, so what it could cover is noted.

    The program reads and writes only through its platform tables of
    function pointers (the seams the tests replace), and a call through a
    pointer reaches the plain function: the compiler never sees a buffer
    size there. Only pselect's descriptor set, filled where the call is
    made, is checked (FD_SET becomes __fdelt_chk)."""
    calls = sorted(imports & FORTIFIABLE)
    if calls:
        print(f"note: fortifiable {', '.join(calls)} called through the platform tables only, "
              "out of fortify's reach")


def has_dynamic_segment(program_headers):
    return re.search(r"^\s+DYNAMIC\s", program_headers, re.MULTILINE) is not None


def check_segments(program_headers, dynamic):
    failures = []
    if "GNU_RELRO" not in program_headers:
        failures.append("no GNU_RELRO segment: relocations stay writable")
    stack = re.search(r"GNU_STACK(?:\s+\S+){5}\s+(\S+)", program_headers)
    if not stack or "E" in stack.group(1):
        failures.append(f"stack flags {stack and stack.group(1)}: the stack must not execute")
    has_dynamic = has_dynamic_segment(program_headers)
    bind_now = re.search(r"\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+(?:Flags:)?.*\bNOW\b", dynamic)
    if has_dynamic and not bind_now:
        failures.append("no BIND_NOW: symbols are bound lazily, the GOT stays writable")
    if not failures:
        print(f"ok RELRO{', BIND_NOW' if has_dynamic else ''}, stack not executable")
    return failures


def check_landing_pad(machine, code, disassembly, entry, has_symbols):
    pads = next((p for name, p in LANDING_PADS.items() if name in machine), None)
    if pads is None:
        print(f"note: no control-flow landing pads checked on {machine}")
        return []
    if has_symbols:
        start = code.get("main", [(None, None)])[0][1]
    else:
        address = main_address(disassembly, entry) if "X86-64" in machine else None
        start = first_instruction(code, address) if address is not None else None
    if start is None:
        return ["main not found, so its landing pad cannot be checked"]
    if not start.startswith(pads):
        return [f"main starts with '{start}', not a landing pad ({' or '.join(pads)}): "
                "built without control-flow protection"]
    print(f"ok control-flow protection: main starts with {start.split()[0]}")
    return []


def main(argv):
    if len(argv) not in (4, 5) or (len(argv) == 5 and argv[4] != "--pie"):
        print(__doc__)
        return 2
    readelf, objdump, binary = argv[1:4]
    want_pie = len(argv) == 5

    header = run(readelf, "-h", "-W", binary)
    machine = re.search(r"Machine:\s+(.+)", header).group(1)
    entry = int(re.search(r"Entry point address:\s+(\S+)", header).group(1), 16)
    program_headers = run(readelf, "-l", "-W", binary)
    dynamic = run(readelf, "-d", "-W", binary)
    has_symbols = ".symtab" in run(readelf, "-S", "-W", binary)
    imports = set(re.findall(r"\sUND\s+(\w+)", run(readelf, "--dyn-syms", "-W", binary)))
    if not has_symbols and not has_dynamic_segment(program_headers):
        print("FAIL a stripped static program: its own code cannot be told from the C library's")
        return 1
    disassembly = run(objdump, "-d", "--no-show-raw-insn", binary)
    code = own_code(disassembly, has_symbols)

    failures = []
    failures += check_stack_protector(code)
    note_fortify(imports)
    failures += check_segments(program_headers, dynamic)
    failures += check_landing_pad(machine, code, disassembly, entry, has_symbols)
    if want_pie:
        elf_type = re.search(r"Type:\s+(\w+)", header).group(1)
        if elf_type != "DYN":
            failures.append(f"ELF type {elf_type}: not position-independent")
        else:
            print("ok position-independent")

    for failure in failures:
        print("FAIL", failure)
    print("ok" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
