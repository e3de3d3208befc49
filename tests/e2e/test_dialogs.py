"""The native file dialogs under automation answer from a queue that a test fills
(test.dialog_answers), in order, without showing; once it is empty the real chooser shows again.
(A program started without automation refuses the command: tests/platform/shell_routing_ptest.cpp,
as such a program cannot be driven from here.)"""

import pytest

from harness import wait_until, x_press, x_window

START_DIALOG = '''
const [cmd, args] = arguments;
window.__dialog = undefined;
window.__orvane.invoke(cmd, args).then(v => { window.__dialog = {ok: true, value: v}; },
                                       e => { window.__dialog = {ok: false, error: String(e)}; });'''


@pytest.fixture
def console(app):
    app.switch("console")
    return app


def queue(console, *answers):
    r = console.invoke("test.dialog_answers", {"answers": list(answers)})
    assert r == {"ok": True, "value": None}, r


def queued_uses(profile):
    return profile.log_text().count("answered by a queued test answer")


def test_dialogs_answer_what_was_queued_in_order(console, profile):
    bible = str(profile.root / "import" / "kjv.xml")
    songs = [str(profile.root / "add" / "a.mp4"), str(profile.root / "add" / "b mov.mov")]
    export = str(profile.root / "export" / "service.orvaneservice")
    before = queued_uses(profile)
    queue(console, bible, None)
    queue(console, songs, export)
    calls = [("dialog.open", {"title": "Import a Bible", "filters": [{"name": "Bibles", "extensions": ["xml"]}]}, bible),
             ("dialog.open", {"title": "Import a Bible"}, None),
             ("dialog.open", {"title": "Add files", "multiple": True}, songs),
             ("dialog.save", {"title": "Export the service", "defaultPath": export}, export)]
    for cmd, args, want in calls:
        assert console.invoke(cmd, args) == {"ok": True, "value": want}, (cmd, args)
    assert not x_window("Import a Bible", visible=True), "a chooser showed for a queued answer"
    assert wait_until(lambda: queued_uses(profile) - before == len(calls), 5), profile.log_text()[-2000:]


@pytest.mark.parametrize("args", [{}, {"answers": "/tmp/a.xml"}, {"answers": [3]}, {"answers": [["/tmp/a", None]]}])
def test_answers_that_no_dialog_could_give_are_refused(console, args):
    r = console.invoke("test.dialog_answers", args)
    assert not r["ok"] and "invalid args `answers`" in r["error"], r


def test_the_real_chooser_shows_once_the_queue_is_empty(console, profile):
    queue(console, None)
    assert console.invoke("dialog.open", {"title": "Pick a picture"}) == {"ok": True, "value": None}
    console.execute(START_DIALOG, "dialog.open", {"title": "Pick a picture"})
    xid = wait_until(lambda: x_window("Pick a picture", visible=True), 10)
    assert xid, "the chooser did not show with the queue empty"

    def escape():
        # The chooser takes keys only once it has mapped its entry: the key goes again until the
        # dialog settles; to a window that is gone nothing is sent.
        x_press(xid, "Escape")
        return console.execute("return window.__dialog")

    assert wait_until(escape, 10, step=0.3) == {"ok": True, "value": None}
