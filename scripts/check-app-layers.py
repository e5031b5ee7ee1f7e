#!/usr/bin/env python3
"""Fails when a file of the app includes a file of a room its own room does not link.

The app's rooms, from the top down: app/ -> window/ -> pages/ -> ui/ -> core/, with
platform/ beside core/: it implements core's service interfaces, so it may include core/,
while core/ (QtCore only) never includes it. Only window/ and app/ link platform/, so only
they may include it; ui/ and pages/ reach the desktop through core's interfaces. A file may
include its own room and the rooms its library links, never another: the check reads every
`#include "..."` line.

Usage: check-app-layers.py [ROOT]      (ROOT defaults to the project folder)
       check-app-layers.py --self-test
Exit status 0 when clean, 1 with one "path:line: includes path" line per finding.
"""

import os
import re
import sys

# The rooms each room may include besides its own: the libraries its library links.
REACHES = {
    "app": {"window", "pages", "ui", "platform", "core"},
    "window": {"pages", "ui", "platform", "core"},
    "pages": {"ui", "core"},
    "ui": {"core"},
    "platform": {"core"},
    "core": set(),
}
SUFFIXES = (".cpp", ".hpp", ".h", ".mm")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def room(path):
    """The room of a path relative to Kestrune/ ("ui/theme.hpp" -> "ui"), or None."""
    first = path.split("/", 1)[0]
    return first if first in REACHES and "/" in path else None


def findings(name, text):
    """(line, included) for each include in the file `name` (relative to Kestrune/) that
    reaches a room its own does not link."""
    own = room(name)
    if own is None:
        return []
    out = []
    for number, line in enumerate(text.splitlines(), 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        target = room(m.group(1))
        if target is None or target == own:
            continue
        if target not in REACHES[own]:
            out.append((number, m.group(1)))
    return out


def scan(root):
    app = os.path.join(root, "Kestrune")
    bad = []
    for r in REACHES:
        base = os.path.join(app, r)
        for folder, _, files in os.walk(base):
            for f in sorted(files):
                if not f.endswith(SUFFIXES):
                    continue
                full = os.path.join(folder, f)
                name = os.path.relpath(full, app).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as handle:
                    for number, target in findings(name, handle.read()):
                        bad.append(f"Kestrune/{name}:{number}: includes {target}")
    return bad


def self_test():
    cases = [
        # (file, include, allowed)
        ("app/main.cpp", "window/main_window.hpp", True),
        ("window/content_view.cpp", "pages/photos_view.hpp", True),
        ("pages/card_view.cpp", "ui/widgets.hpp", True),
        ("ui/widgets.cpp", "core/app_model.hpp", True),
        ("ui/widgets.cpp", "ui/theme.hpp", True),
        ("window/main_window.cpp", "platform/qt_platform_services.hpp", True),
        ("ui/theme.hpp", "pages/page.hpp", False),
        ("pages/card_view.cpp", "window/content_view.hpp", False),
        ("core/app_model.cpp", "ui/theme.hpp", False),
        ("core/app_model.cpp", "platform/qt_platform_services.hpp", False),
        ("platform/qt_platform_services.cpp", "core/autostart.hpp", True),
        ("platform/qt_platform_services.cpp", "ui/theme.hpp", False),
        ("app/main.cpp", "platform/qt_platform_services.hpp", True),
        # ui/ and pages/ stand above platform/ but do not link it.
        ("ui/widgets.cpp", "platform/qt_platform_services.hpp", False),
        ("pages/settings_view.cpp", "platform/qt_platform_services.hpp", False),
        ("window/snapshot.cpp", "app/main.hpp", False),
        # Files outside the rooms (tests, fuzzers) and system headers are not judged.
        ("tests/support/widgets.cpp", "window/content_view.hpp", True),
        ("ui/theme.cpp", "QLabel", True),
    ]
    failed = 0
    for name, target, allowed in cases:
        got = not findings(name, f'#include "{target}"\n')
        if got != allowed:
            failed += 1
            print(f"self-test: {name} including {target}: expected "
                  f"{'allowed' if allowed else 'refused'}")
    return 1 if failed else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    bad = scan(root)
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
