"""The output window as the congregation sees it: the slide renderer drawing every kind at the
sizes of real projectors, the same drawing in the console's preview, slides it cannot draw and
videos it cannot play (the wall keeps its slide, or shows the look; the console is told), the
longest verses inside the slide box, a looping background without a gap at its seam, and the
console restoring a reloaded output page. Pictures go to $BUILD/e2e/output/."""

import json
import time

import pytest

from console import Console
from harness import wait_until
from page_live import LivePage
from output_rig import (Screen, Speakers, capture_output, crop, make_video, measure_text, media_url, rmse, settle,
                        size_output, wait_kind)

SIZES = [(1920, 1080), (1280, 720), (640, 360)]
SUPERSCRIPT = "⁰¹²³⁴⁵⁶⁷⁸⁹"


@pytest.fixture(scope="module", autouse=True)
def screen():
    s, room = Screen(), Speakers()
    yield s
    room.close()
    s.close()


@pytest.fixture(scope="module")
def out(shots):
    path = shots / "output"
    path.mkdir(parents=True, exist_ok=True)
    return path


@pytest.fixture(scope="module")
def clip(profile):
    """A 1080p clip with sound in the data folder's media folder (the pages may play it)."""
    return make_video(profile.data / "media" / "pattern 20s.mp4", 20)


def call(app, cmd, args=None):
    app.switch("console")
    r = app.invoke(cmd, args or {})
    assert r.get("ok"), f"{cmd}: {r}"
    return r["value"]


def verse(app, ref):
    hits = call(app, "lookup", {"input": ref, "translation": "kjv"})
    assert hits, ref
    return hits[0]


def grouped(hits):
    """The grouping of consecutive verses into one slide, as the console's verse grouping does it."""
    first, last = hits[0], hits[-1]
    r, s = first["reference"]["verse"], last["reference"]["verse"]
    label = first["label"].rsplit(":", 1)[0] + f":{r}-{s}"
    text = " ".join("".join(SUPERSCRIPT[int(d)] for d in str(h["reference"]["verse"])) + " " + h["text"] for h in hits)
    return {"kind": "verse", "title": label, "body": text, "sub": "KJV"}


def show(app, slide):
    return call(app, "show_slide", slide)


def summary_slide():
    points = [{"text": "Grace comes before anything we do", "verses": ["Ephesians 2:8", "Romans 5:1"]},
              {"text": "Faith answers what grace gives", "verses": ["Hebrews 11:1"]},
              {"text": "Works follow as the fruit", "verses": []}]
    return {"kind": "summary", "title": "Saved by grace", "body": json.dumps({"points": points}), "sub": "live"}


def test_the_preview_and_the_output_draw_the_same_verse(app, out):
    john = verse(app, "John 3:16")
    size_output(app, 1280, 720)
    show(app, {"kind": "verse", "title": john["label"], "body": john["text"], "sub": "KJV"})
    wait_kind(app, "verse", "For God so loved")
    live = LivePage(app)
    wait_until(lambda: "For God so loved" in live.preview(), 10)
    settle(app)
    # The slide box inside the preview's frame, without the frame's border and the console's own
    # LIVE badge drawn over it: only what the renderer drew is compared.
    rect = app.execute("const e = document.querySelector('[data-testid=projector-preview]');"
                       "for (const b of e.querySelectorAll(':scope > span')) b.style.visibility = 'hidden';"
                       "const r = e.getBoundingClientRect();"
                       "return [r.left + e.clientLeft, r.top + e.clientTop, e.clientWidth, e.clientHeight]")
    assert abs(rect[2] / rect[3] - 16 / 9) < 0.01, rect
    console = app.shot("console", out / "preview-console.png")
    preview = crop(console.path, out / "preview-crop.png", rect)
    output = capture_output(app, out / "preview-output.png")
    # Both pictures at 320x180: glyphs are hinted at their own pixel size, so at full size a line
    # of the preview sits a pixel or two off the output's, and in the Live page's preview (about
    # 600 px wide) a line may break one word earlier; scaled down only the drawing remains.
    diff = rmse(output.path, preview, "320x180")
    print(f"preview against output, both scaled to 320x180: normalised RMSE {diff:.4f} (threshold 0.07)")
    assert diff < 0.07, f"{diff}: {output.path} against {preview}"
    # And the layout is the same drawing: the text block in the same place, as fractions of the box.
    frac = {}
    for label in ("console", "output"):
        with app.in_window(label):
            frac[label] = app.execute(GEOMETRY)
    print(f"text block as fractions of the slide box: {frac}")
    for a, b in zip(frac["console"], frac["output"]):
        assert abs(a - b) < 0.01, frac


GEOMETRY = """
const slide = [...document.querySelectorAll('.slide')].find(s => s.dataset.kind === 'verse');
const b = slide.getBoundingClientRect(), t = slide.querySelector('.verse-text').getBoundingClientRect();
const r = slide.querySelector('.verse-ref').getBoundingClientRect();
return [(t.left - b.left) / b.width, (t.top - b.top) / b.height, t.width / b.width, t.height / b.height,
        (r.top - b.top) / b.height, r.width / b.width];
"""


# What each matching player is doing, for a failure's message.
VIDEO_STATE = """
return [...document.querySelectorAll(arguments[0])].map(v => ({
  page: document.visibilityState, box: [v.getBoundingClientRect().width, innerWidth, innerHeight],
  role: v.dataset.role || '', ready: v.readyState, network: v.networkState, t: v.currentTime, paused: v.paused,
  error: v.error && v.error.code, duration: v.duration,
  buffered: [...Array(v.buffered.length).keys()].map(i => [v.buffered.start(i), v.buffered.end(i)])}));
"""


KIND_TEXT = {"verse": "For God so loved", "grouped": "¹⁷", "text": "Youth meeting", "summary": "Faith answers",
             "logo": "OSTREL", "blank": None, "video": None, "idle": "Orvane"}


def kind_slides(app, clip):
    john = verse(app, "John 3:16")
    passage = call(app, "verse_range", {"book": 42, "chapter": 3, "from": 16, "to": 18, "translation": "kjv"})
    return {
        "verse": {"kind": "verse", "title": john["label"], "body": john["text"], "sub": "KJV"},
        "grouped": grouped(passage),
        "text": {"kind": "text", "title": "Announcements", "body": "Youth meeting on Friday at 7 pm\nAll are welcome",
                 "sub": "Notices"},
        "summary": summary_slide(),
        "logo": {"kind": "logo", "title": "", "body": "", "sub": ""},
        "blank": {"kind": "blank", "title": "", "body": "", "sub": ""},
        "video": {"kind": "video", "title": "Pattern", "body": media_url(app, clip), "sub": ""},
    }


@pytest.mark.parametrize("width,height", [(1920, 1080), (640, 360)])
def test_every_kind_is_drawn_on_the_output(app, out, clip, width, height, profile):
    slides = kind_slides(app, clip)
    size_output(app, width, height)
    for kind, slide in slides.items():
        show(app, slide)
        drawn = "verse" if kind == "grouped" else kind
        wait_kind(app, drawn, KIND_TEXT[kind])
        if kind == "video":
            with app.in_window("output"):
                playing = wait_until(lambda: app.execute(
                    "const v = document.querySelector('.slide-video video');"
                    "return !!v && v.readyState >= 2 && v.currentTime > 0.3 && !v.paused"), 15)
                state = app.execute(VIDEO_STATE, ".slide-video video")
            with app.in_window("console"):
                sound = app.execute(VIDEO_STATE, "video")
            assert playing, f"the video slide does not play: output {state}, console's players {sound}"
            settle(app)
        shot = capture_output(app, out / f"kind-{kind}-{width}x{height}.png")
        colour, share = shot.dominant(0, 0, width, height)
        if kind == "blank":
            assert colour == (0, 0, 0) and share == 1.0, (colour, share, shot.path)
        else:
            assert shot.colours() > 16, f"{kind}: {shot.colours()} colours in {shot.path}"


REFUSED = "The output could not draw a slide it was sent ("


def test_a_slide_it_cannot_draw_leaves_the_slide_on_the_wall(app, out, profile):
    """Whatever arrives as "slide" that the renderer cannot draw (not a slide at all, or a summary
    whose points are not objects) leaves the verse on the wall; the log says what was refused, and
    the console is told once for each, in one notice; the next slide that can be drawn shows."""
    size_output(app, 1280, 720)
    john = verse(app, "John 3:16")
    show(app, {"kind": "verse", "title": john["label"], "body": john["text"], "sub": "KJV"})
    wait_kind(app, "verse", "For God so loved")
    before = capture_output(app, out / "refused-before.png")
    page = Console(app)
    page.dismiss_notices()
    heard = app.record("console", "slide-refused")
    broken = {"kind": "summary", "title": "Broken", "body": json.dumps({"points": [1, 2]}), "sub": "live"}
    for payload in (None, 7, [broken], "verse"):
        page.emit("slide", payload)
    show(app, broken)
    told = heard.wait("slide-refused", 5)
    time.sleep(1.0)  # anything more would have come by now
    assert heard.payloads("slide-refused") == ["the slide is not an object"] * 4 + ["summary point 1 is not an object"]
    wait_kind(app, "verse", "For God so loved")
    after = capture_output(app, out / "refused-after.png")
    diff = rmse(before.path, after.path, "320x180")
    assert diff < 0.01, f"the wall changed: {diff}, {before.path} against {after.path}"
    # The console's preview shows what the wall shows.
    assert "For God so loved" in LivePage(app).preview(), LivePage(app).preview()
    notices = [t for t in page.notices("warning") if t.startswith(REFUSED)]
    app.shot("console", out / "refused-console.png")
    assert notices == [REFUSED + "summary point 1 is not an object); it keeps the slide it showed."], \
        (told, page.notices())
    log = profile.log_text()
    for line in ("slide not drawn (summary point 1 is not an object)", "slide not drawn (the slide is not an object): 7"):
        assert line in log, log[-2000:]
    show(app, {"kind": "text", "title": "Welcome", "body": "Come in and sit down", "sub": ""})
    wait_kind(app, "text", "Come in and sit down")


BACKDROP = (0x20, 0x40, 0x60)
CANNOT_PLAY = "The video could not be played: "


def bad_videos(folder, clip):
    folder.mkdir(parents=True, exist_ok=True)
    damaged = folder / "damaged clip.mp4"
    data = bytearray(clip.read_bytes()[:200_000])
    for i in range(64, len(data), 97):  # the header and the frames both broken
        data[i] ^= 0x5A
    damaged.write_bytes(bytes(data))
    words = folder / "notes.mp4"
    words.write_text("These are the notice sheet's words, not a video.\n" * 200)
    return {"missing": folder / "gone away.mp4", "damaged": damaged, "not a video": words}


@pytest.mark.parametrize("case", ["missing", "damaged", "not a video"])
def test_a_video_that_cannot_play_shows_the_looks_background_and_the_console_names_it(app, out, clip, profile,
                                                                                      case):
    size_output(app, 1280, 720)
    page = Console(app)
    page.emit("output-theme", {"bgKind": "gradient", "gradient": "linear-gradient(#204060, #204060)", "corners": {}})
    show(app, {"kind": "text", "title": "", "body": "Before the video", "sub": ""})
    wait_kind(app, "text", "Before the video")
    page.dismiss_notices()
    heard = app.record("console", "video-failed")
    path = bad_videos(profile.data / "media" / "Broken", clip)[case]
    url = media_url(app, path)
    show(app, {"kind": "video", "title": case, "body": url, "sub": ""})
    with app.in_window("output"):
        drawn = wait_until(lambda: app.execute("return !!document.querySelector('.output-view .slide-backdrop')"), 15)
        state = app.execute(VIDEO_STATE, ".slide-video video")
    assert drawn, f"no background in place of the {case} video: {state}"
    with app.in_window("output"):
        settle(app)
    shot = capture_output(app, out / f"video-{case.replace(' ', '-')}.png")
    colour, share = shot.dominant(0, 0, 1280, 720)
    assert colour == BACKDROP and share > 0.99, (colour, share, shot.path)
    told = heard.wait("video-failed", 1, 10)
    time.sleep(1.0)
    assert len(heard.payloads("video-failed")) == 1, heard.payloads("video-failed")
    assert heard.payloads("video-failed")[0]["src"] == url, told
    want = CANNOT_PLAY + path.name + " ("
    notices = wait_until(lambda: [t for t in page.notices("warning") if t.startswith(CANNOT_PLAY)] or None, 5)
    app.shot("console", out / f"video-{case.replace(' ', '-')}-console.png")
    print(f"{case}: {notices}")
    assert notices and len(notices) == 1 and notices[0].startswith(want), page.notices()
    assert f"video not played (" in profile.log_text()
    # The next slide is drawn as ever.
    show(app, {"kind": "text", "title": "", "body": "After the video", "sub": ""})
    wait_kind(app, "text", "After the video")


def longest(app):
    esther = verse(app, "Esther 8:9")
    assert len(esther["text"]) > 500, len(esther["text"])
    four = call(app, "verse_range", {"book": 16, "chapter": 8, "from": 9, "to": 12, "translation": "kjv"})
    assert len(four) == 4
    return {"Esther 8:9": {"kind": "verse", "title": esther["label"], "body": esther["text"], "sub": "KJV"},
            "Esther 8:9-12": grouped(four)}


def test_a_muted_video_out_of_view_still_plays(app, clip):
    """The engine holds a muted video it judges out of view; the output's video is muted, and has
    been judged so while it filled the window, leaving one still frame on the wall. No video of
    the program's windows is held by that judgement: one moved below the page plays on."""
    app.switch("console")
    url = media_url(app, clip)
    add = ("document.getElementById('out-of-view')?.remove();"
           "const v = document.createElement('video'); v.id = 'out-of-view'; v.muted = true;"
           "v.style.cssText = 'position: fixed; left: 0; top: 0; width: 320px; height: 180px; z-index: 9';"
           "v.src = arguments[0]; document.body.appendChild(v); v.play().catch(() => undefined);")
    now = "return document.getElementById('out-of-view').currentTime"
    with app.in_window("output"):
        try:
            # A player that never leaves preroll, in view, is the engine's stall the output mends by
            # starting a new player (videoStall.ts); a new element stands in for that here, so that
            # what is tested is only what being out of view does to a video that plays.
            started = False
            for _ in range(3):
                app.execute(add, url)
                started = wait_until(lambda: app.execute(now) > 0.3, 10)
                if started:
                    break
            assert started, app.execute(VIDEO_STATE, "#out-of-view")
            app.execute("document.getElementById('out-of-view').style.top = '300vh'")
            time.sleep(1.0)
            before = app.execute(now)
            played = wait_until(lambda: app.execute(now) > before + 1.0, 5)
            state = app.execute(VIDEO_STATE, "#out-of-view")
        finally:
            app.execute("const v = document.getElementById('out-of-view'); if (v) { v.pause(); v.remove(); }")
    assert played, f"the video out of view was held: {state}"


@pytest.mark.parametrize("width,height", SIZES)
def test_the_longest_verses_fit_inside_the_slide(app, out, width, height):
    for name, slide in longest(app).items():
        size_output(app, width, height)
        show(app, slide)
        wait_kind(app, "verse", slide["body"][-20:])
        m = measure_text(app)
        capture_output(app, out / f"longest-{name.replace(' ', '_').replace(':', '.')}-{width}x{height}.png")
        bl, bt, br, bb = m["box"]
        tl, tt, tr, tb = m["text"]
        print(f"{name} at {width}x{height}: {m['lines']} line boxes at {m['fontPx']:.1f}px, text "
              f"{tt - bt:.0f}..{tb - bt:.0f} of {bb - bt:.0f} high")
        assert m["pageScroll"] == [0, 0], m
        assert m["contentOverflow"] <= 0, m
        assert bl <= tl and bt <= tt and tr <= br and tb <= bb, m
        # The lines themselves, not only their boxes, stay inside the slide's padding.
        assert m["lineTops"] >= bt + 0.04 * height and m["lineBottoms"] <= bb - 0.04 * height, m


SAMPLE = """
const [ms, done] = arguments;
const players = [...document.querySelectorAll('.slide-bg-video')];
const fade = document.querySelector('.slide-bg-fade');
const samples = [];
const t0 = performance.now();
const step = () => {
  const now = performance.now() - t0;
  // The fade's canvas, when it draws: whose picture, and at what alpha (its context's; a canvas
  // showing a player's picture cannot be read back).
  let drawn = null;
  if (fade && fade.width > 0 && fade.dataset.player) {
    drawn = {of: players.findIndex(v => v.dataset.player === fade.dataset.player),
             op: fade.getContext('2d').globalAlpha};
  }
  samples.push({t: now, drawn, p: players.map(v => {
    const cs = getComputedStyle(v);
    return {time: v.currentTime, paused: v.paused, ended: v.ended, op: parseFloat(cs.opacity),
            z: parseInt(cs.zIndex, 10) || 0};
  })});
  if (now < ms) requestAnimationFrame(step); else done({duration: players[0].duration, samples});
};
requestAnimationFrame(step);
"""


def layers(sample):
    """What the wall shows from the top down: the fade's canvas (over both players), then the two
    players (z-index, then the later in the page on top), each as (the player whose picture it is,
    its opacity, the share of the picture it gives: its opacity times what the layers above it
    leave). What all of them leave is the box behind them showing through."""
    a, b = sample["p"]
    stack = [(1, b), (0, a)] if b["z"] >= a["z"] else [(0, a), (1, b)]
    if sample["drawn"]:
        stack.insert(0, (sample["drawn"]["of"], sample["drawn"]))
    out, left = [], 1.0
    for i, layer in stack:
        out.append((i, layer["op"], left * layer["op"]))
        left *= 1 - layer["op"]
    return out


def test_the_background_loop_has_no_gap_at_its_seam(app, profile, out):
    loop = make_video(profile.data / "backgrounds" / "loop 4s.mp4", 4, size="1280x720", sound=False)
    size_output(app, 1280, 720)
    look = {"bgKind": "video", "video": media_url(app, loop), "overlay": 0.3, "gradient": "", "image": "",
            "textColor": "#f3ecdc", "accent": "#e9c465", "font": "serif", "textScale": 1}
    app.switch("console")
    assert app.execute_async("window.__orvane.emit('output-theme', arguments[0]).then(() => arguments[1](true))",
                             look) is True
    john = verse(app, "John 3:16")
    show(app, {"kind": "verse", "title": john["label"], "body": john["text"], "sub": "KJV"})
    wait_kind(app, "verse", "For God so loved")
    with app.in_window("output"):
        started = wait_until(lambda: app.execute(
            "const v = document.querySelector('.slide-bg-video'); return !!v && v.currentTime > 0.2 && !v.paused"), 20)
        assert started, "the background video does not play"
        # From just before the first cross-fade (3 s) until well after the second seam (a to b,
        # then b back to a, about 3 s later) is over.
        wait_until(lambda: app.execute("return document.querySelector('.slide-bg-video').currentTime") > 2.3, 10)
        got = app.execute_async(SAMPLE, 5800, timeout=40)
    capture_output(app, out / "loop-after-seam.png")
    samples = got["samples"]
    assert abs(got["duration"] - 4) < 0.1, got["duration"]
    shown, fades, least = [], [0, 0], 1.0
    for s in samples:
        stack = layers(s)
        # Together they cover the picture: no dip to the box beneath at any moment of a seam.
        cover = sum(share for _, _, share in stack)
        least = min(least, cover)
        assert cover > 0.99, s
        # A fade is the incoming picture coming in over the outgoing player, which is held opaque
        # beneath it.
        for k, (i, op, _) in enumerate(stack):
            if 0.05 < op < 0.95:
                fades[i] += 1
                assert any(j != i and o > 0.99 for j, o, _ in stack[k + 1:]), s
        seen = s["p"][max(stack, key=lambda x: x[2])[0]]
        # What the wall shows must be running.
        assert not seen["paused"] and not seen["ended"], s
        shown.append((s["t"], seen["time"], s["p"].index(seen), s["p"]))
    # The picture's own time keeps pace with the wall clock between any two samples, however far
    # apart the samples are on a loaded machine (a gap would show as the picture standing still);
    # where the shown player changes, the incoming one is already running.
    # Only around a seam (the fade, from about 0.5 s before the shown player changes) does this test
    # speak of the loop; elsewhere a stall is the machine's, and is printed but not judged.
    switches = [t for (_, _, i1, _), (t, _, i2, _) in zip(shown, shown[1:]) if i1 != i2]
    back, lag, lag_elsewhere = [], 0.0, 0.0
    for (t1, v1, i1, p1), (t2, v2, i2, p2) in zip(shown, shown[1:]):
        if i1 == i2:
            behind = (t2 - t1) / 1000 - (v2 - v1)
            if any(w - 800 <= t1 and t2 <= w + 800 for w in switches):
                lag = max(lag, behind)
            else:
                lag_elsewhere = max(lag_elsewhere, behind)
        else:
            back.append((v1, v2))
            # The incoming player runs on; the outgoing one may hold its last frame under it.
            assert not p1[i2]["paused"] and not p2[i2]["paused"] and p2[i2]["time"] > p1[i2]["time"], (p1, p2)
    print(f"loop seams: {len(samples)} samples over {samples[-1]['t'] / 1000:.1f} s, {fades} fading in (a, b), "
          f"least cover {least:.3f}, shown player changed at {back}, the picture at most {lag * 1000:.0f} ms behind "
          f"the wall clock around the seams ({lag_elsewhere * 1000:.0f} ms elsewhere)")
    # Both seams, one each way: b comes in over a, then a over b.
    assert fades[0] >= 2 and fades[1] >= 2, f"not both fades seen: {fades}"
    assert len(back) == 2 and all(v2 < 1.2 for _, v2 in back), back
    assert lag < 0.15, shown


def test_a_reloaded_output_page_gets_the_look_and_slide_again(app):
    slide = {"kind": "text", "title": "Welcome", "body": "Please silence your phones", "sub": ""}
    show(app, slide)
    wait_kind(app, "text", "Please silence")
    heard = app.record("console", "slide", "output-ready")
    with app.in_window("output"):
        app.execute("location.reload()")
    assert heard.wait("output-ready", 1, 20), "no output-ready after the reload"
    wait_kind(app, "text", "Please silence", timeout=20)
    again = heard.wait("slide", 1)
    assert [json.loads(t) for t in again] == [slide], again
