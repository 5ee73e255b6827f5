#!/usr/bin/env python3
"""Makes a download: files in one folder, as a .zip or a .tar.gz.

Usage: make_archive.py ARCHIVE FOLDER CHANGELOG ENTRY...

ARCHIVE ends in .zip (Windows) or .tar.gz (Linux). Each ENTRY is a file's
path, stored under FOLDER by its own name, or NAME=PATH, stored as
FOLDER/NAME (NAME may hold folders).

The archive holds nothing of the machine or the moment it was made on, so
that the same files always give the same bytes: every entry is dated with
the release's date, the top entry of CHANGELOG (debian/changelog, whose date
the Debian package's files carry too), and carries only its name, its date,
its permissions (755 for a program and a folder, 644 otherwise) and its
data, in the order given. No owner, no access or change time, no time zone;
the gzip stream has no name and no date of its own.
"""

import datetime
import email.utils
import gzip
import io
import os
import re
import sys
import tarfile
import zipfile


def release_time(changelog):
    """The date of the first ' -- maintainer  date' line, in UTC."""
    with open(changelog, encoding="utf-8") as lines:
        for line in lines:
            trailer = re.match(r" -- .*?  (.+)$", line)
            if trailer:
                return email.utils.parsedate_to_datetime(trailer.group(1))
    raise SystemExit(f"{changelog}: no ' -- maintainer  date' line")


def entries(folder, arguments):
    """(name in the archive, path on disk, mode) for each ENTRY."""
    for argument in arguments:
        name, _, path = argument.rpartition("=")
        name = name or os.path.basename(path)
        mode = 0o755 if os.access(path, os.X_OK) else 0o644
        yield f"{folder}/{name}", path, mode


def write_zip(archive_path, when, files):
    # A zip stores local time in two-second steps, with no zone.
    date_time = (when.year, when.month, when.day, when.hour, when.minute, when.second // 2 * 2)
    with zipfile.ZipFile(archive_path, "w") as archive:
        for name, path, mode in files:
            entry = zipfile.ZipInfo(name, date_time)
            entry.create_system = 3  # Unix, so that the permissions below are read
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as data:
                archive.writestr(entry, data.read(), compresslevel=9)


def tar_entry(name, mode, when, kind=tarfile.REGTYPE, size=0):
    entry = tarfile.TarInfo(name)
    entry.type, entry.mode, entry.size = kind, mode, size
    entry.mtime = int(when.timestamp())
    entry.uid = entry.gid = 0
    entry.uname = entry.gname = ""
    return entry


def write_tar_gz(archive_path, when, files):
    # Each folder once, before what it holds, as tar itself would list it.
    folders_made = set()
    tar_bytes = io.BytesIO()
    with tarfile.open(fileobj=tar_bytes, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        for name, path, mode in files:
            parts = name.split("/")[:-1]
            for depth in range(1, len(parts) + 1):
                folder = "/".join(parts[:depth])
                if folder not in folders_made:
                    folders_made.add(folder)
                    archive.addfile(tar_entry(folder, 0o755, when, tarfile.DIRTYPE))
            with open(path, "rb") as data:
                content = data.read()
            archive.addfile(tar_entry(name, mode, when, size=len(content)), io.BytesIO(content))
    with open(archive_path, "wb") as out:
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as packed:
            packed.write(tar_bytes.getvalue())


def main(argv):
    if len(argv) < 5 or not argv[1].endswith((".zip", ".tar.gz")):
        print(__doc__)
        return 2
    archive_path, folder, changelog, arguments = argv[1], argv[2], argv[3], argv[4:]
    when = release_time(changelog).astimezone(datetime.timezone.utc)
    files = list(entries(folder, arguments))
    if archive_path.endswith(".zip"):
        write_zip(archive_path, when, files)
    else:
        write_tar_gz(archive_path, when, files)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
