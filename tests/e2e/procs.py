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
