#!/usr/bin/env python3
"""Reads programs built for macOS and fails when one is not what a Mac runs.

Usage: check_macho.py CPU PROGRAM [TEST_PROGRAM...]

CPU is x86_64 or arm64. No Mac runs them here, so this is what the macOS
lane can prove beyond compiling and linking: each file is a 64-bit Mach-O
executable for CPU, position-independent, with an entry point (LC_MAIN),
linked against nothing but libSystem (macOS's C library; libc++ is linked
in). PROGRAM, the program itself, must also call the stack protector's
failure function, as cmake/hardening.cmake asks.

The format is read directly (mach-o/loader.h's layouts), so nothing here
depends on a tool's version or language.
"""

import struct
import sys

MH_MAGIC_64 = 0xFEEDFACF
CPU_TYPES = {"x86_64": 0x01000007, "arm64": 0x0100000C}
MH_EXECUTE = 2
MH_PIE = 0x200000
LC_REQ_DYLD = 0x80000000
LC_SYMTAB = 0x2
LC_LOAD_DYLIB = 0xC
LC_MAIN = 0x28 | LC_REQ_DYLD
N_TYPE = 0x0E
N_UNDF = 0x0
N_EXT = 0x01
LIBSYSTEM = "/usr/lib/libSystem.B.dylib"


def c_string(data, offset):
    return data[offset : data.index(b"\0", offset)].decode()


def imported_symbols(data, symbol_offset, symbol_count, string_offset):
    """Names of the undefined external symbols of the symbol table."""
    names = set()
    for index in range(symbol_count):
        entry = symbol_offset + 16 * index  # struct nlist_64
        name_offset, kind = struct.unpack_from("<IB", data, entry)
        if kind & N_EXT and kind & N_TYPE == N_UNDF:
            names.add(c_string(data, string_offset + name_offset))
    return names


def read_macho(path):
    """The header fields and load commands that the checks look at."""
    with open(path, "rb") as file:
        data = file.read()
    magic, cpu, _, file_type, command_count, _, flags, _ = struct.unpack_from("<8I", data, 0)
    if magic != MH_MAGIC_64:
        return {"magic": magic}
    found = {"magic": magic, "cpu": cpu, "type": file_type, "flags": flags,
             "dylibs": [], "has_main": False, "imports": set()}
    offset = 32  # struct mach_header_64
    for _ in range(command_count):
        command, size = struct.unpack_from("<2I", data, offset)
        if command == LC_LOAD_DYLIB:
            (name_offset,) = struct.unpack_from("<I", data, offset + 8)
            found["dylibs"].append(c_string(data, offset + name_offset))
        elif command == LC_MAIN:
            found["has_main"] = True
        elif command == LC_SYMTAB:
            symbols, count, strings, _ = struct.unpack_from("<4I", data, offset + 8)
            found["imports"] = imported_symbols(data, symbols, count, strings)
        offset += size
    return found


def faults(path, cpu, is_program):
    macho = read_macho(path)
    if macho["magic"] != MH_MAGIC_64:
        return [f"not a 64-bit Mach-O file (magic {macho['magic']:#x})"]
    found = []
    if macho["cpu"] != CPU_TYPES[cpu]:
        found.append(f"CPU type {macho['cpu']:#x}, not {cpu}")
    if macho["type"] != MH_EXECUTE:
        found.append(f"file type {macho['type']}, not an executable")
    if not macho["flags"] & MH_PIE:
        found.append("not position-independent")
    if not macho["has_main"]:
        found.append("no entry point (LC_MAIN)")
    if macho["dylibs"] != [LIBSYSTEM]:
        found.append(f"linked against {macho['dylibs']}, not only {LIBSYSTEM}")
    if is_program and "___stack_chk_fail" not in macho["imports"]:
        found.append("no stack protector: ___stack_chk_fail is never called")
    return found


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in CPU_TYPES:
        sys.exit(__doc__)
    cpu, program, tests = sys.argv[1], sys.argv[2], sys.argv[3:]
    failed = False
    for path in [program, *tests]:
        found = faults(path, cpu, path == program)
        print(f"{path}: {'; '.join(found) if found else 'ok'}")
        failed = failed or bool(found)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
