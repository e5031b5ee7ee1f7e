"""Plays Apple Photos for osascript: the selection script and the export script.

Answers from $KIT_FIXTURES/photos.json (see testkit/README.md, "Apple Photos"); without
that file, or for any other osascript call, it returns None so other plugins and the
rule fixtures can answer.
"""

import json
import os
import shutil

FIXTURE = "photos.json"

# What osascript prints for the Apple Event errors the helper tells apart.
ERROR_TEXTS = {
    -1743: "execution error: Not authorized to send Apple events to Photos. (-1743)",
    -1712: "execution error: Photos got an error: AppleEvent timed out. (-1712)",
    -1728: "execution error: Photos got an error: Can\u2019t get media item. (-1728)",
}


def _failure(spec, default_exit=1):
    """A failure answer from {"error": n} and/or {"stderr": text, "exit": n}."""
    if "stderr" in spec:
        stderr = spec["stderr"]
    else:
        number = spec.get("error", -1728)
        text = ERROR_TEXTS.get(number, "execution error: Photos got an error. (%d)" % number)
        stderr = "0:0: " + text + "\n"
    return {"stdout": spec.get("stdout", ""), "stderr": stderr,
            "exit": spec.get("exit", default_exit)}


def _is_selection(args):
    return (len(args) == 4 and args[:3] == ["-l", "JavaScript", "-e"]
            and "Application('Photos')" in args[3] and "selection()" in args[3])


def _is_export(args):
    return (len(args) >= 4 and args[0] == "-e" and "on run argv" in args[1]
            and 'tell application "Photos"' in args[1] and "export " in args[1])


def _free_name(folder, name):
    """Photos' own rule for a taken name: "IMG_1 (1).JPG", "IMG_1 (2).JPG", ..."""
    if not os.path.lexists(os.path.join(folder, name)):
        return name
    dot = name.rfind(".")
    stem, ext = (name[:dot], name[dot:]) if dot > 0 else (name, "")
    n = 1
    while os.path.lexists(os.path.join(folder, "%s (%d)%s" % (stem, n, ext))):
        n += 1
    return "%s (%d)%s" % (stem, n, ext)


def _write_file(spec, folder, fixtures_dir):
    name = _free_name(folder, spec["name"])
    dest = os.path.join(folder, name)
    if "from" in spec:
        source = spec["from"]
        if not os.path.isabs(source):
            source = os.path.join(fixtures_dir, source)
        shutil.copyfile(source, dest)
    else:
        with open(dest, "w", encoding="utf-8") as out:
            out.write(spec.get("text", ""))


def _selection(fixture):
    if "selection_failure" in fixture:
        return _failure(fixture["selection_failure"])
    if "selection_stdout" in fixture:
        return {"stdout": fixture["selection_stdout"], "stderr": "", "exit": 0}
    items = fixture.get("selection", [])
    # JSON.stringify's compact form, followed by the line feed osascript adds.
    text = json.dumps(items, ensure_ascii=False, separators=(",", ":"))
    return {"stdout": text + "\n", "stderr": "", "exit": 0}


def _failure_for(fixture, ids):
    alone = len(ids) == 1
    for rule in fixture.get("export_failures", []):
        when = rule.get("when", "any")
        if when == "batch" and alone:
            continue
        if when == "alone" and not alone:
            continue
        if "id" in rule and rule["id"] not in ids:
            continue
        return rule
    return None


def _export(fixture, args, fixtures_dir):
    dest, originals, ids = args[2], args[3], args[4:]
    if originals not in ("0", "1"):
        return _failure({"stderr": "osascript_photos: bad originals flag %r\n" % originals})
    if not os.path.isdir(dest):
        return _failure({"stderr": "0:0: execution error: File %s wasn\u2019t found. (-43)\n"
                         % dest})
    library = fixture.get("library", {})
    for photo_id in ids:
        if photo_id not in library:
            return _failure({"error": -1728})
    rule = _failure_for(fixture, ids)
    if rule is not None:
        return _failure(rule)
    key = "originals" if originals == "1" else "edited"
    for photo_id in ids:
        photo = library[photo_id]
        if len(ids) > 1 and photo.get("alone_only", False):
            continue
        for spec in photo.get(key, photo.get("originals", [])):
            _write_file(spec, dest, fixtures_dir)
    return {"stdout": "ok\n", "stderr": "", "exit": 0}


def handle(args, fixtures_dir):
    if not fixtures_dir:
        return None
    path = os.path.join(fixtures_dir, FIXTURE)
    if not os.path.isfile(path):
        return None
    if not (_is_selection(args) or _is_export(args)):
        return None
    with open(path, encoding="utf-8") as f:
        fixture = json.load(f)
    if _is_selection(args):
        return _selection(fixture)
    return _export(fixture, args, fixtures_dir)
