"""The check list of an end-to-end script: each check prints one line, and the
script's exit status says whether any failed (sys.exit(1 if failures else 0))."""

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
