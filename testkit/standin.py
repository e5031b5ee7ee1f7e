#!/usr/bin/python3
"""One engine for every stand-in of testkit/bin (each is a symbolic link to this file).

The program's name is the name it was called by. Each call:
  1. appends {"program": name, "args": [...]} as one JSON line to $KIT_LOG (when set);
  2. asks the plugins testkit/plugins/<name>_*.py, in sorted order, through
     handle(args, fixtures_dir); the first answer that is not None wins;
  3. else takes the first matching rule of $KIT_FIXTURES/<name>.json;
  4. else fails with exit status 1 and "<name> stand-in: no fixture for: <args>".
See testkit/README.md for the rule format. Only the standard library is used, and no
other program is ever started, so tests can run with PATH holding the stand-ins alone.
"""

import importlib.util
import json
import os
import shlex
import signal
import sys

# Plugins are loaded from the source tree; compiled copies would litter it.
sys.dont_write_bytecode = True

KIT_DIR = os.path.dirname(os.path.realpath(__file__))
PLUGIN_DIR = os.path.join(KIT_DIR, "plugins")

# Exit status when the kit itself is misused (bad fixture file, failing plugin), so a
# test sees a loud failure rather than a quietly wrong answer.
KIT_FAULT = 70


def as_text(arg):
    """An argument as valid UTF-8 text (bytes that are not UTF-8 become U+FFFD)."""
    return arg.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def log_call(program, args):
    path = os.environ.get("KIT_LOG")
    if not path:
        return
    line = json.dumps({"program": program, "args": [as_text(a) for a in args]},
                      ensure_ascii=False) + "\n"
    # One write in append mode keeps lines whole even when calls overlap.
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC, 0o644)
    try:
        data = line.encode("utf-8")
        while data:
            data = data[os.write(fd, data):]
    finally:
        os.close(fd)


def kit_fault(program, message):
    sys.stderr.write("%s stand-in: %s\n" % (program, message))
    sys.stderr.flush()
    sys.exit(KIT_FAULT)


def ask_plugins(program, args, fixtures_dir):
    if not os.path.isdir(PLUGIN_DIR):
        return None
    prefix = program + "_"
    names = sorted(n for n in os.listdir(PLUGIN_DIR)
                   if n.startswith(prefix) and n.endswith(".py"))
    for name in names:
        path = os.path.join(PLUGIN_DIR, name)
        spec = importlib.util.spec_from_file_location("kit_plugin_" + name[:-3], path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        answer = module.handle(list(args), fixtures_dir)
        if answer is not None:
            return answer
    return None


def args_match(pattern, args):
    for i, want in enumerate(pattern):
        if want == "**" and i == len(pattern) - 1:
            return True
        if i >= len(args):
            return False
        if want != "*" and want != args[i]:
            return False
    return len(pattern) == len(args)


def load_rules(program, fixtures_dir):
    if not fixtures_dir:
        return []
    path = os.path.join(fixtures_dir, program + ".json")
    if not os.path.exists(path):
        return []
    try:
        with open(path, encoding="utf-8") as f:
            rules = json.load(f)
    except (OSError, ValueError) as e:
        kit_fault(program, "cannot read %s: %s" % (path, e))
    if not isinstance(rules, list) or not all(isinstance(r, dict) for r in rules):
        kit_fault(program, "%s must hold a JSON array of rule objects" % path)
    return rules


def read_fixture_file(program, fixtures_dir, name):
    path = name if os.path.isabs(name) else os.path.join(fixtures_dir, name)
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        kit_fault(program, "cannot read %s: %s" % (path, e))


def answer_from_rule(program, rule, fixtures_dir):
    """The rule's answer as bytes: (stdout, stderr, exit, signal or None)."""
    out = rule.get("stdout", "").encode("utf-8", "surrogateescape")
    if "stdout_file" in rule:
        out += read_fixture_file(program, fixtures_dir, rule["stdout_file"])
    err = rule.get("stderr", "").encode("utf-8", "surrogateescape")
    if "stderr_file" in rule:
        err += read_fixture_file(program, fixtures_dir, rule["stderr_file"])
    return out, err, int(rule.get("exit", 0)), rule.get("signal")


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


def main():
    program = os.path.basename(sys.argv[0])
    args = sys.argv[1:]
    fixtures_dir = os.environ.get("KIT_FIXTURES", "")
    log_call(program, args)

    try:
        answer = ask_plugins(program, args, fixtures_dir)
    except SystemExit:
        raise
    except BaseException as e:  # a broken plugin must not look like a program's answer
        import traceback
        traceback.print_exc()
        kit_fault(program, "plugin failed: %r" % (e,))

    if answer is not None:
        out = answer.get("stdout", "").encode("utf-8", "surrogateescape")
        err = answer.get("stderr", "").encode("utf-8", "surrogateescape")
        code, sig = int(answer.get("exit", 0)), answer.get("signal")
    else:
        for rule in load_rules(program, fixtures_dir):
            if "args" not in rule or args_match(rule["args"], args):
                out, err, code, sig = answer_from_rule(program, rule, fixtures_dir)
                break
        else:
            out, code, sig = b"", 1, None
            err = ("%s stand-in: no fixture for: %s\n"
                   % (program, " ".join(shlex.quote(as_text(a)) for a in args))).encode()

    # Write straight to the descriptors: no buffering to lose when a signal follows, and
    # a reader that closed its end ends us with the default SIGPIPE like a real program.
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    write_all(1, out)
    write_all(2, err)
    if sig is not None:
        try:
            signal.signal(int(sig), signal.SIG_DFL)
        except (OSError, ValueError):
            pass  # SIGKILL and SIGSTOP keep their default action anyway
        os.kill(os.getpid(), int(sig))
    os._exit(code)


if __name__ == "__main__":
    main()
