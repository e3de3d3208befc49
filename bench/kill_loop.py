#!/usr/bin/env python3
"""Kills the real program with SIGKILL again and again on one data folder while it saves the
operator's edits and imports media, and counts what the next start finds. Each round starts the
program, checks what the round before left (the library reads, its last edit is there when its
save had reached the disk before the kill, no unfinished file is left after the start, the media
index reads and every file it lists is whole, no warning about a damaged file), types an edit of
the open order of service's name, starts an import of a large audio file and of a large
background picture, waits a random time (0 to --max-delay seconds) and kills the program. The
library starts with --songs songs (about 1 KB each), so that a save takes long enough to be hit.

    xvfb-run -a -s "-screen 0 2600x900x24" python3 bench/kill_loop.py build/src/orvane \\
        [--rounds 24] [--max-delay 3.0] [--songs 800] [--seed 31]

It prints one line a round and then the figures: rounds that kept the last edit, rounds whose
last edit was on disk before the kill and then lost (must be 0), starts that found the library
unreadable or warned of a damaged file (must be 0), kills that left unfinished files and starts
after which any remained (must be 0), index entries whose file is missing or short (must be 0).
An edit killed within the 400 ms before its save is lost by design: nothing has it yet."""

import argparse
import json
import os
import random
import signal
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from harness import App, Profile, wait_until  # noqa: E402
from page_service import ServicePage  # noqa: E402


def unfinished(data):
    return sorted(str(p.relative_to(data)) for p in data.rglob("*")
                  if p.is_file() and (p.name.endswith(".part") or p.name == "library.tmp"))


def agenda_name(data):
    """The stored name of the open order of service; None when the library does not read."""
    try:
        lib = json.loads((data / "library.json").read_text(encoding="utf-8"))
    except FileNotFoundError:
        return ""
    except (OSError, ValueError):
        return None
    if not isinstance(lib, dict):
        return None
    agendas = [a for a in lib.get("agendas", []) if a.get("id") == lib.get("currentAgendaId")]
    return agendas[0]["name"] if agendas else ""


def warnings(page):
    return page.window().execute(
        "return [...document.querySelectorAll('[data-sonner-toast][data-type=warning]')].map(e => e.textContent)")


def pid_of(app):
    xid = app.x_window("console")
    return int(subprocess.run(["xdotool", "getwindowpid", xid], capture_output=True, text=True, check=True).stdout)


def big_file(path, mib):
    path.parent.mkdir(parents=True, exist_ok=True)
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(block)
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--rounds", type=int, default=24)
    ap.add_argument("--max-delay", type=float, default=3.0)
    ap.add_argument("--songs", type=int, default=800)
    ap.add_argument("--seed", type=int, default=31)
    ap.add_argument("--shots", default="build/kill-loop")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    shots = Path(a.shots)
    shots.mkdir(parents=True, exist_ok=True)
    profile = Profile()
    data = profile.data
    audio = big_file(profile.root / "in" / "evening service.mp3", 150)
    picture = big_file(profile.root / "in" / "harvest window.jpg", 40)
    sizes = {audio.suffix: audio.stat().st_size, picture.suffix: picture.stat().st_size}
    verse = "Amazing grace how sweet the sound that saved a wretch like me\n" * 4
    songs = [{"id": f"s{i}", "title": f"Song {i}", "order": [],
              "sections": [{"tag": "V1", "text": verse}, {"tag": "V2", "text": verse}, {"tag": "C", "text": verse}]}
             for i in range(a.songs)]
    data.mkdir(parents=True)
    (data / "library.json").write_text(json.dumps({
        "version": 1, "songs": songs, "currentAgendaId": "a-kill",
        "agendas": [{"id": "a-kill", "name": "Kill loop", "date": "2026-12-20", "items": []}]}))

    f = dict(rounds=0, kept=0, on_disk=0, on_disk_lost=0, unreadable=0, warned=0, left_by_kill=0, left_bytes=0,
             left_after_start=0, torn_entries=0, imports_listed=0)
    left_by_kill = []
    expected = None  # the name the last edit gave, and whether it was on disk before the kill
    try:
        for r in range(1, a.rounds + 1):
            app = App(a.program, profile, shots / f"webdriver-{r}.log", shots / f"console-{r}.png")
            try:
                page = ServicePage(app)
                line = [f"round {r:2}"]
                # What the kill left must be gone once the program is up (a save of this run may
                # have its own temporary file by now: only the earlier ones count).
                remained = [p for p in left_by_kill if (data / p).exists()]
                if remained:
                    f["left_after_start"] += 1
                    line.append(f"LEFT AFTER START {remained}")
                name = agenda_name(data)
                if name is None:
                    f["unreadable"] += 1
                    line.append("LIBRARY UNREADABLE")
                if expected:
                    want, was_on_disk = expected
                    if name == want:
                        f["kept"] += 1
                        line.append("kept the last edit")
                    else:
                        line.append(f"lost the last edit ({'on disk before the kill' if was_on_disk else 'not saved yet'})")
                        if was_on_disk:
                            f["on_disk_lost"] += 1
                time.sleep(0.5)
                told = warnings(page)
                if told:
                    f["warned"] += 1
                    line.append(f"WARNED {told}")
                listed = app.invoke("list_media")
                items = listed.get("value") or []
                if not listed.get("ok"):
                    f["unreadable"] += 1
                    line.append(f"MEDIA INDEX {listed}")
                for m in items:
                    p = Path(m["path"])
                    if not p.exists() or p.stat().st_size != sizes.get(p.suffix, -1):
                        f["torn_entries"] += 1
                        line.append(f"TORN {m['file']}")
                f["imports_listed"] += len(items)
                # What was imported goes again (saves of the index and of the backgrounds list too),
                # so that the data folder stays small.
                for m in items:
                    app.invoke("delete_media", {"id": m["id"]})
                for b in app.invoke("list_user_backgrounds").get("value") or []:
                    app.invoke("delete_user_background", {"id": b["id"]})

                page.open()
                if not page.by_testid("service-name"):
                    page.by_testid("new-service").click()
                field = wait_until(lambda: page.by_testid("service-name"), 5)
                app.execute("arguments[0].focus()", field.ref())
                app.s.keys(*f" r{r}")
                want = field.property("value")
                app.execute("window.__orvane.invoke('import_media', {paths: [arguments[0]], folder: 'song-audio'})"
                            ".catch(() => undefined);"
                            "window.__orvane.invoke('import_user_backgrounds', {paths: [arguments[1]]})"
                            ".catch(() => undefined)", str(audio), str(picture))
                delay = rng.uniform(0, a.max_delay)
                pid = pid_of(app)
                time.sleep(delay)
                os.kill(pid, signal.SIGKILL)
                wait_until(lambda: not Path(f"/proc/{pid}").exists(), 10)
                on_disk = agenda_name(data) == want
                f["on_disk"] += on_disk
                expected = (want, on_disk)
                left_by_kill = unfinished(data)
                if left_by_kill:
                    f["left_by_kill"] += 1
                    f["left_bytes"] += sum((data / p).stat().st_size for p in left_by_kill)
                line.append(f"killed after {delay:.2f} s, edit {'on disk' if on_disk else 'not on disk'}"
                            + (f", left {', '.join(left_by_kill)}" if left_by_kill else ""))
                f["rounds"] += 1
                print("; ".join(line), flush=True)
            finally:
                app.close()
        # The last round's edit, checked by one more start.
        app = App(a.program, profile, shots / "webdriver-last.log", shots / "console-last.png")
        try:
            ServicePage(app)
            if any((data / p).exists() for p in left_by_kill):
                f["left_after_start"] += 1
            name = agenda_name(data)
            if name is None:
                f["unreadable"] += 1
            want, was_on_disk = expected
            if name == want:
                f["kept"] += 1
            elif was_on_disk:
                f["on_disk_lost"] += 1
        finally:
            app.close()
    finally:
        profile.close()

    n = f["rounds"]
    print()
    print(f"rounds (each killed with SIGKILL at a random 0-{a.max_delay:g} s): {n}")
    print(f"rounds that kept the last edit: {f['kept']} of {n}")
    print(f"rounds whose last edit was on disk before the kill: {f['on_disk']}; of those lost: {f['on_disk_lost']}")
    print(f"starts that found the library or media index unreadable: {f['unreadable']}")
    print(f"starts that warned of a damaged file: {f['warned']}")
    print(f"kills that left unfinished files: {f['left_by_kill']} ({f['left_bytes'] / 2**20:.0f} MiB in all); "
          f"starts after which any remained: {f['left_after_start']}")
    print(f"media entries whose file was missing or short: {f['torn_entries']} (of {f['imports_listed']} "
          f"imports found finished at the next start)")
    bad = f["on_disk_lost"] + f["unreadable"] + f["warned"] + f["left_after_start"] + f["torn_entries"]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
