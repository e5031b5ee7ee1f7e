#!/usr/bin/env python3
"""Fails when a Linux-only call, field or path appears in the C++ sources outside the
platform files or an `#ifdef __linux__` block.

The helper and the app ship on macOS but are built and tested on Linux, where such a
call compiles and passes every test; this check is what notices it before a Mac does.

Usage: check-portability.py [ROOT]      (ROOT defaults to the project folder)
       check-portability.py --self-test
Exit status 0 when clean, 1 with one "path:line: word" line per finding.
"""

import os
import re
import sys

# Folders scanned, relative to the project root.
SCANNED = ["sorvane", "sorvane-core", "testkit", "Kestrune", "fuzz", "bench"]
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".cxx", ".mm")
# The one place where the two systems' forms sit side by side.
PLATFORM_FILES = {
    "sorvane-core/src/foundation/platform.cpp",
    "sorvane-core/src/foundation/platform.hpp",
}

LINUX_ONLY = re.compile(
    r"\b(pipe2|renameat2|RENAME_NOREPLACE|RENAME_EXCHANGE|RENAME_WHITEOUT|posix_fadvise|"
    r"POSIX_FADV_\w+|sync_file_range|SYNC_FILE_RANGE_\w+|st_[amc]tim|inotify\w*|epoll\w*|"
    r"f?statfs|SYS_\w+|O_TMPFILE|O_PATH|O_DIRECT|memfd_create|accept4|dup3|eventfd\w*|"
    r"timerfd\w*|signalfd\w*|prctl|copy_file_range|sendfile|getdents\w*|mntent|setmntent|"
    r"getmntent|unshare|clone3|pidfd_\w+|F_SETPIPE_SZ)\b"
    r"|/proc/"
    r"|<linux/|<sys/(?:vfs|sendfile|sysmacros|prctl|inotify|epoll|eventfd|timerfd|signalfd)\.h>")


def strip_comments(text):
    """The text with comments blanked out (line breaks kept); string and character
    literals, raw strings included, stay, since a path in a string is what matters."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            # A backslash at the end continues a line comment onto the next line.
            while j > 0 and j < n and text[j - 1] == "\\":
                k = text.find("\n", j + 1)
                j = n if k < 0 else k
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")) or \
                c in "uUL8" and re.match(r'(?:u8|u|U|L)R"', text[i:i + 4]) and \
                (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'(?:u8|u|U|L)?R"([^()\\ \n]{0,16})\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append(text[i:j])
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            # A ' between digits is a digit separator (1'000), not a character literal.
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(text[i:j])
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def _is_linux_test(cond):
    """True when a #if condition holds only on Linux: __linux__ joined with && to others."""
    terms = [t.strip() for t in cond.split("&&")]
    if "||" in cond:
        return False
    return any(re.fullmatch(r"\(?\s*(defined\s*\(\s*__linux__\s*\)|defined\s+__linux__|__linux__)\s*\)?", t)
               for t in terms)


def _is_not_linux_test(cond):
    """True when a #if condition is exactly "not Linux", so that its #else is Linux."""
    return re.fullmatch(r"!\s*(defined\s*\(\s*__linux__\s*\)|defined\s+__linux__|__linux__)",
                        cond.strip()) is not None


def findings(text):
    """(line number, word) for every Linux-only word outside a Linux-only block."""
    found = []
    # One frame per open #if: [this branch is Linux-only, the #if was "not Linux",
    # an earlier branch of it was taken as Linux].
    stack = []
    lines = strip_comments(text).split("\n")
    number = 0
    while number < len(lines):
        line = lines[number]
        start = number
        while line.endswith("\\") and number + 1 < len(lines):
            number += 1
            line = line[:-1] + " " + lines[number]
        number += 1
        m = re.match(r"\s*#\s*(\w+)\s*(.*)", line)
        if m:
            word, rest = m.group(1), m.group(2).strip()
            if word in ("if", "ifdef", "ifndef"):
                cond = {"ifdef": "defined(" + rest + ")", "ifndef": "!defined(" + rest + ")"}.get(
                    word, rest)
                stack.append([_is_linux_test(cond), _is_not_linux_test(cond)])
                continue
            if word == "elif" and stack:
                stack[-1][0] = _is_linux_test(rest)
                stack[-1][1] = False
                continue
            if word == "else" and stack:
                stack[-1][0] = stack[-1][1]
                continue
            if word == "endif" and stack:
                stack.pop()
                continue
        if any(frame[0] for frame in stack):
            continue
        for hit in LINUX_ONLY.finditer(line):
            found.append((start + 1, hit.group(0)))
    return found


def scan(root):
    problems = []
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("build") and not d.startswith("."))
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                if rel in PLATFORM_FILES:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for line, word in sorted(set(findings(text))):
                    problems.append(f"{rel}:{line}: {word}")
    return problems


SELF_TEST = [
    # (name, source, words expected to be reported)
    ("plain call", "int a = pipe2(fds, 0);\n", ["pipe2"]),
    ("field", "t = st.st_mtim.tv_sec;\n", ["st_mtim"]),
    ("portable field", "t = st.st_mtime;\n", []),
    ("path in a string", 'open("/proc/self/fd");\n', ["/proc/"]),
    ("in a comment", "// see /proc/self/fd and pipe2\n/* epoll */ int x;\n", []),
    ("in a raw string", 'auto s = R"(/proc/1)";\n', ["/proc/"]),
    ("ifdef linux", "#ifdef __linux__\npipe2(f, 0);\n#endif\n", []),
    ("if defined linux and more", "#if defined(__linux__) && X\npipe2(f, 0);\n#endif\n", []),
    ("linux or something", "#if defined(__linux__) || X\npipe2(f, 0);\n#endif\n", ["pipe2"]),
    ("else of linux", "#ifdef __linux__\nx();\n#else\npipe2(f, 0);\n#endif\n", ["pipe2"]),
    ("else of not linux", "#ifndef __linux__\nskip();\n#else\nepoll_wait();\n#endif\n", []),
    ("after not linux", "#ifndef __linux__\nskip();\n#endif\nepoll_wait();\n", ["epoll_wait"]),
    ("else of apple", "#ifdef __APPLE__\na();\n#else\nrenameat2();\n#endif\n", ["renameat2"]),
    ("elif linux", "#if defined(__APPLE__)\na();\n#elif defined(__linux__)\nstatfs();\n#endif\n", []),
    ("nested inside linux", "#ifdef __linux__\n#ifdef X\ninotify_init();\n#endif\n#endif\n", []),
    ("after the block", "#ifdef __linux__\n#endif\nsync_file_range();\n", ["sync_file_range"]),
    ("linux header", "#include <linux/fs.h>\n", ["<linux/"]),
    ("syscall number", "if (n == SYS_fsync) {}\n", ["SYS_fsync"]),
    ("digit separator", "int n = 1'000; pipe2(f, 0);\n", ["pipe2"]),
]


def self_test():
    failed = 0
    for name, source, expected in SELF_TEST:
        got = [w for _, w in findings(source)]
        if got != expected:
            print(f"self-test '{name}': expected {expected}, got {got}")
            failed += 1
    return 1 if failed else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = scan(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} Linux-only use(s) outside the platform files or a __linux__ "
              "block: move them into sorvane-core/src/foundation/platform.cpp, or put them "
              "under #ifdef __linux__ with the macOS form beside them.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
