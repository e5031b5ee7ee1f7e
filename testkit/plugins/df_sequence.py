"""Plays a drive whose free space changes while a command runs.

Answers df from $KIT_FIXTURES/df_sequence.json, a JSON array of answers
{"stdout": text, "stderr": text, "exit": n}: the first call gets the first answer, the
second call the second, and so on; the last answer repeats. Without that file it returns
None so the rule fixtures answer. The calls are counted in df_sequence.count beside it,
under a lock, so overlapping calls still take distinct answers.
"""

import fcntl
import json
import os

FIXTURE = "df_sequence.json"


def handle(args, fixtures_dir):
    if not fixtures_dir:
        return None
    path = os.path.join(fixtures_dir, FIXTURE)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        answers = json.load(f)
    if not isinstance(answers, list) or not answers:
        raise ValueError("%s must hold a non-empty JSON array" % path)
    counter = os.path.join(fixtures_dir, "df_sequence.count")
    fd = os.open(counter, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        text = os.read(fd, 64).decode() or "0"
        calls = int(text)
        os.lseek(fd, 0, os.SEEK_SET)
        os.ftruncate(fd, 0)
        os.write(fd, str(calls + 1).encode())
    finally:
        os.close(fd)
    answer = answers[min(calls, len(answers) - 1)]
    return {"stdout": answer.get("stdout", ""), "stderr": answer.get("stderr", ""),
            "exit": int(answer.get("exit", 0))}
