"""Ending the processes the tests start (the program, WebKitWebDriver, X servers, buses, sound
servers): asked first, then killed, and always waited for, so that none outlives its test and
none is left a zombie."""

import subprocess


def stop(proc, timeout=10):
    """Ends proc (a Popen): SIGTERM, then SIGKILL when it has not ended within timeout seconds.
    Returns its exit status; a process that already ended is only waited for."""
    if proc.poll() is None:
        proc.terminate()
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
    return proc.wait()


# Stands between the driver and the program: keeps the program's pid, its standard error and its
# exit status in $ORVANE_STATE, where a test can read them. Once the last window has closed the
# driver ends the process it started (this shell) with SIGKILL, often before the program itself has
# finished ending; so the status is kept by a subshell the driver does not know of, which outlives
# it. The real program is $ORVANE_REAL_PROGRAM.
STATUS_KEEPING_WRAPPER = """#!/bin/sh
(
  "$ORVANE_REAL_PROGRAM" "$@" 2>>"$ORVANE_STATE/stderr" &
  pid=$!
  echo "$pid" > "$ORVANE_STATE/pid"
  wait "$pid"
  rc=$?
  echo "$rc" > "$ORVANE_STATE/rc.part" && mv "$ORVANE_STATE/rc.part" "$ORVANE_STATE/rc"
) &
wait
"""
