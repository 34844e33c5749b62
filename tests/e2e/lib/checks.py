"""The check list of an end-to-end script: each check prints one line, and the
script's exit status says whether any failed (sys.exit(1 if failures else 0))."""

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def tidy(*dirs):
    """The stand-in LORD directories at a script's end: kept for a look (each path
    printed) when a check failed, else removed."""
    for d in dirs:
        if failures:
            print("  kept " + d.path)
        else:
            d.cleanup()
