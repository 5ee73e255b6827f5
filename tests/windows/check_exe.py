#!/usr/bin/env python3
"""Checks the headers, imports and code of a Windows build of the program.

Usage: check_exe.py OBJDUMP EXE 32|64

- PE32 for a 32-bit build, PE32+ for a 64-bit one; console subsystem;
- no DLL but KERNEL32.dll and msvcrt.dll, so nothing has to be shipped;
- no time stamp in the image, so that a build can be made again bit for bit;
- loaded at a random address (DYNAMIC_BASE, with its relocations kept, which
  the loader needs to move it), data that does not execute (NX_COMPAT), and
  for a 64-bit build addresses above 4 GB for ASLR (HIGH_ENTROPY_VA);
- msvcrt's _fpreset imported: start-up resets the floating-point unit to
  the platform default (double precision), not to x87 extended precision;
- 32-bit: the program's own code computes with SSE2, never on the x87 unit,
  whose extended precision would change results. (The 32-bit calling
  convention still returns float and double values on the x87 stack: those
  loads, stores and sign changes are exact and allowed, and so is the one
  sum of the conversion of an unsigned 64-bit integer: see
  is_unsigned_64_bit_conversion.)
"""

import os
import re
import subprocess
import sys

# x87 instructions that compute, and so round to the unit's precision.
X87_ARITHMETIC = re.compile(r"f(?:i?(?:add|sub|subr|mul|div|divr)|sqrt|prem1?|rndint|scale|sin|cos"
                            r"|sincos|ptan|patan|2xm1|yl2x|yl2xp1)p?[slt]?")
SSE2_DOUBLE_STEPS = ("addsd", "mulsd", "divsd", "cvtsd2ss")
# 2^64 as a float, as it lies in memory.
TWO_TO_THE_64_AS_FLOAT = bytes.fromhex("0000805f")


# objdump's headings in English whatever the caller's locale (binutils speaks
# Italian in an Italian one), its output decoded as UTF-8. Its Time/Date is
# local time, so a stamp of 0 reads 1969 west of Greenwich: UTC0 is UTC,
# and needs no time zone database.
OBJDUMP_ENVIRONMENT = dict(os.environ, LC_ALL="C", TZ="UTC0")


def objdump(tool, *args):
    return subprocess.run([tool, *args], check=True, capture_output=True, env=OBJDUMP_ENVIRONMENT,
                          encoding="utf-8", errors="replace").stdout


def imports_by_dll(headers):
    """The DLLs named in the import table, with the names imported from each."""
    dlls = {}
    current = None
    for line in headers.splitlines():
        dll = re.match(r"\s*DLL Name: (\S+)", line)
        if dll:
            current = dlls.setdefault(dll.group(1), set())
            continue
        entry = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\S+)$", line)
        if current is not None and entry:
            current.add(entry.group(1))
    return dlls


def functions(disassembly, name_pattern):
    """The instructions of each function whose symbol matches name_pattern,
    as (mnemonic, operands) pairs."""
    found = {}
    current = None
    for line in disassembly.splitlines():
        symbol = re.match(r"[0-9a-f]+ <(.+)>:$", line)
        if symbol:
            current = symbol.group(1) if re.search(name_pattern, symbol.group(1)) else None
            if current:
                found[current] = []
            continue
        instruction = re.match(r"\s+[0-9a-f]+:\s+(\S+)\s*(.*)$", line)
        if current and instruction:
            found[current].append((instruction.group(1), instruction.group(2).strip()))
    return found


def bytes_at(tool, exe, address, count):
    """The bytes of the image at a virtual address, read by objdump."""
    dump = objdump(tool, "-s", f"--start-address={address:#x}",
                   f"--stop-address={address + count:#x}", exe)
    words = []
    for line in dump.splitlines():
        row = re.match(r"\s+[0-9a-f]+ ((?:[0-9a-f]{2,8} ?){1,4})", line)
        if row:
            words.extend(row.group(1).split())
    return bytes.fromhex("".join(words))[:count]


def is_unsigned_64_bit_conversion(tool, exe, instructions, index):
    """Whether the x87 sum at instructions[index] is GCC's conversion of an
    unsigned 64-bit integer to double, which 32-bit SSE2 has no instruction
    for (fast_float converts its mantissa so): fildll loads the integer as a
    signed one, exactly; for one with its top bit set, fadds then adds 2^64.
    The sum is an integer below 2^64: the x87 unit holds it exactly in
    extended precision or rounds it once in double precision, and the store
    rounds what is left once, so the result is rounded only once, as SSE2
    would round it."""
    mnemonic, operand = instructions[index]
    if mnemonic != "fadds" or not re.fullmatch(r"0x[0-9a-f]+", operand):
        return False
    before = [m for m, _ in instructions[max(0, index - 3):index]]
    return "fildll" in before and bytes_at(tool, exe, int(operand, 16), 4) == TWO_TO_THE_64_AS_FLOAT


def main(argv):
    if len(argv) != 4 or argv[3] not in ("32", "64"):
        print(__doc__)
        return 2
    tool, exe, bits = argv[1], argv[2], argv[3]
    failures = []
    headers = objdump(tool, "-p", exe)

    magic = re.search(r"^Magic\s+(\w+)", headers, re.M)
    expected_magic = "010b" if bits == "32" else "020b"
    if not magic or magic.group(1) != expected_magic:
        failures.append(f"optional header magic {magic and magic.group(1)}, expected {expected_magic}")
    subsystem = re.search(r"^Subsystem\s+(\w+)", headers, re.M)
    if not subsystem or int(subsystem.group(1), 16) != 3:
        failures.append(f"subsystem {subsystem and subsystem.group(1)}, expected 3 (console)")
    stamp = re.search(r"^Time/Date\s+(.+)$", headers, re.M)
    if not stamp or "1970" not in stamp.group(1):
        failures.append(f"time stamp {stamp and stamp.group(1)}, expected none (0)")

    wanted = {"DYNAMIC_BASE", "NX_COMPAT"} | ({"HIGH_ENTROPY_VA"} if bits == "64" else set())
    characteristics = set(re.findall(r"^\t+([A-Z_]+)$", headers, re.M))
    if not wanted <= characteristics:
        failures.append(f"DLL characteristics lack {', '.join(sorted(wanted - characteristics))}")
    if "relocations stripped" in headers or not re.search(r"^Entry 5 0*[1-9a-f]", headers, re.M):
        failures.append("no base relocations: the loader cannot move the image")

    dlls = imports_by_dll(headers)
    if {name.lower() for name in dlls} != {"kernel32.dll", "msvcrt.dll"}:
        failures.append(f"imports from {sorted(dlls)}, expected KERNEL32.dll and msvcrt.dll only")
    msvcrt = next((names for dll, names in dlls.items() if dll.lower() == "msvcrt.dll"), set())
    if "_fpreset" not in msvcrt:
        failures.append("_fpreset not imported from msvcrt.dll: start-up keeps x87 extended precision")
    if "_getch" not in msvcrt:
        failures.append("_getch not imported from msvcrt.dll")

    if bits == "32":
        # The code as linked: with link-time optimisation the objects hold
        # none of their own.
        own_code = functions(objdump(tool, "-d", "--no-show-raw-insn", exe),
                             r"^_main$|interesse")
        if "_main" not in own_code:
            failures.append("no _main in the disassembly")
        for name, instructions in sorted(own_code.items()):
            x87 = sorted({mnemonic for index, (mnemonic, _) in enumerate(instructions)
                          if X87_ARITHMETIC.fullmatch(mnemonic)
                          and not is_unsigned_64_bit_conversion(tool, exe, instructions, index)})
            if x87:
                failures.append(f"{name} computes on the x87 unit: {', '.join(x87)}")
        main_code = {mnemonic for mnemonic, _ in own_code.get("_main", [])}
        missing = [step for step in SSE2_DOUBLE_STEPS if step not in main_code]
        if missing:
            failures.append(f"_main computes without SSE2 {', '.join(missing)}")

    for failure in failures:
        print("FAIL", failure)
    print("ok" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
