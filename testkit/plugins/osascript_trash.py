"""Plays the Finder's Trash for osascript, inside the test's own sandbox only.

Recognises the helper's trash call, `-l JavaScript -e <script> <path>...` whose script is
a run(argv) handler calling trashItemAtURLResultingItemURLError, and moves each path into
<sandbox root>/Trash, the sandbox root being the folder that holds $KIT_FIXTURES. A path
that does not exist, that lies outside the sandbox root, or that is the root or the Trash
itself is not moved: like the real file manager it is printed on standard output, one
per line. $KIT_FIXTURES/trash.json may hold {"failure": {"stdout", "stderr", "exit"}}
to answer that instead of moving anything. Every other osascript call gets None.
"""

import json
import os

FIXTURE = "trash.json"


def _is_trash_call(args):
    return (len(args) >= 4 and args[:3] == ["-l", "JavaScript", "-e"]
            and "run(argv)" in args[3]
            and "trashItemAtURLResultingItemURLError" in args[3])


def _inside(path, folder):
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


def _free_name(trash, name):
    """The Finder's rule for a name already in the Trash: "name 2", "name 3", ..."""
    candidate, n = name, 2
    while os.path.lexists(os.path.join(trash, candidate)):
        dot = name.rfind(".")
        stem, ext = (name[:dot], name[dot:]) if dot > 0 else (name, "")
        candidate = "%s %d%s" % (stem, n, ext)
        n += 1
    return candidate


def _trash_one(path, root):
    """True when the item was moved into <root>/Trash."""
    trash = os.path.join(root, "Trash")
    # The item itself is moved, not what a link points to, so only its folder is resolved.
    absolute = os.path.abspath(path)
    name = os.path.basename(absolute)
    if not name or not os.path.lexists(absolute):
        return False
    real = os.path.join(os.path.realpath(os.path.dirname(absolute)), name)
    if not _inside(real, root) or real == root or _inside(real, trash):
        return False
    os.makedirs(trash, exist_ok=True)
    os.rename(real, os.path.join(trash, _free_name(trash, name)))
    return True


def handle(args, fixtures_dir):
    if not _is_trash_call(args) or not fixtures_dir:
        return None
    fixture_path = os.path.join(fixtures_dir, FIXTURE)
    if os.path.exists(fixture_path):
        with open(fixture_path, encoding="utf-8") as f:
            failure = json.load(f).get("failure")
        if failure is not None:
            return {"stdout": failure.get("stdout", ""), "stderr": failure.get("stderr", ""),
                    "exit": failure.get("exit", 1)}
    root = os.path.realpath(os.path.dirname(os.path.abspath(fixtures_dir)))
    if root == os.sep:
        return {"stdout": "\n".join(args[4:]) + "\n", "stderr": "", "exit": 0}
    refused = [p for p in args[4:] if not _trash_one(p, root)]
    # osascript prints the script's result followed by a line feed.
    return {"stdout": "\n".join(refused) + "\n", "stderr": "", "exit": 0}
