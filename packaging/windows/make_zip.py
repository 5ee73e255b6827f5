#!/usr/bin/env python3
"""Makes the Windows .zip: the given files side by side in one folder.

Usage: make_zip.py ZIP FOLDER CHANGELOG FILE...

The archive holds nothing of the machine or the moment it was made on, so
that the same files always give the same bytes: every entry is dated with
the release's date, the top entry of CHANGELOG (debian/changelog, whose date
the Debian package's files carry too), and carries only its name, its date,
its permissions (755 for a program, 644 otherwise) and its data, in the
order given. No owner, no access or change time, no time zone.
"""

import datetime
import email.utils
import os
import re
import sys
import zipfile


def release_time(changelog):
    """The date of the first ' -- maintainer  date' line, in UTC."""
    with open(changelog, encoding="utf-8") as lines:
        for line in lines:
            trailer = re.match(r" -- .*?  (.+)$", line)
            if trailer:
                return email.utils.parsedate_to_datetime(trailer.group(1))
    raise SystemExit(f"{changelog}: no ' -- maintainer  date' line")


def main(argv):
    if len(argv) < 5:
        print(__doc__)
        return 2
    zip_path, folder, changelog, files = argv[1], argv[2], argv[3], argv[4:]
    when = release_time(changelog).astimezone(datetime.timezone.utc)
    # A zip stores local time in two-second steps, with no zone.
    date_time = (when.year, when.month, when.day, when.hour, when.minute, when.second // 2 * 2)
    with zipfile.ZipFile(zip_path, "w") as archive:
        for path in files:
            entry = zipfile.ZipInfo(f"{folder}/{os.path.basename(path)}", date_time)
            entry.create_system = 3  # Unix, so that the permissions below are read
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as data:
                archive.writestr(entry, data.read(), compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
