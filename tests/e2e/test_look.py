"""The Look page in the real program: a gradient and a stock photo fetched from a loopback stock
host reach the output window; an own picture is added, ticked, shown and removed while the look
keeps naming it; the page storage holds a look with every picture filled."""

import json
import time

import pytest

from harness import App, Profile, wait_until
from loopback_media import HttpsFolder, make_certificate, noisy_picture, point_profile, solid_picture, stock_rows
from page_look import LookPage


@pytest.fixture(scope="module")
def rig(program, shots, tmp_path_factory):
    work = tmp_path_factory.mktemp("look")
    cert, key = make_certificate(work / "tls")
    served = work / "stock"
    server = HttpsFolder(served, cert, key)
    rows = stock_rows(server.host, photos=2, videos=1)
    for r in rows:
        if r["kind"] == "image":
            path = served / r["downloadUrl"].split("?")[0].split(server.host, 1)[1].lstrip("/")
            path.parent.mkdir(parents=True, exist_ok=True)
            # Fixture photo 1 is red, photo 2 green.
            solid_picture(path, "#ff0000" if r["id"].endswith("1001") else "#00ff00")
    pages = work / "pages"
    (pages / "backgrounds").mkdir(parents=True)
    (pages / "backgrounds" / "manifest.json").write_text(json.dumps(rows))
    profile = Profile()
    point_profile(profile, {"stock_picture_host": server.host, "stock_video_host": server.host,
                            "media_ca_file": str(cert)}, pages_dir=pages, cert=cert)
    app = App(program, profile, shots / "webdriver-look.log", shots / "console-at-start-look.png")
    yield {"app": app, "server": server, "rows": rows, "work": work, "profile": profile}
    app.close()
    profile.close()
    server.close()


def output_colour(app, shots, name):
    """The output window's dominant colour over a patch near its top left (inside the slide, away
    from text and corners)."""
    time.sleep(0.6)
    shot = app.shot("output", shots / f"{name}.png")
    colour, share = shot.dominant(60, 150, 80, 60)
    return colour


def close(c, want, tol=30):
    return c is not None and all(abs(a - b) <= tol for a, b in zip(c, want))


def test_a_gradient_then_a_stock_photo_reach_the_output(rig, shots):
    app = rig["app"]
    look = LookPage(app).open()
    # The logo screen is on the output: it shows the background whole.
    assert app.invoke("show_slide", {"kind": "logo", "title": "", "body": "", "sub": ""}).get("ok")
    assert look.tab_label("photos") == "Photos · 2" and look.tab_label("motion") == "Motion · 1"
    app.shot("console", shots / "look-page.png")
    # Crimson Night, chosen with the keyboard: focus and Enter.
    app.execute("document.querySelector('[data-testid=gradient-5]').focus()")
    app.s.keys("Enter")
    assert wait_until(lambda: look.pressed("gradient-5"), 5)
    assert wait_until(lambda: close(output_colour(app, shots, "output-gradient"), (0x3a, 0x14, 0x20), 40), 10), \
        output_colour(app, shots, "output-gradient")
    look.click("bg-stock-pexels-photo-1001")
    assert wait_until(lambda: (look.status() or "").startswith("Background: Fixture image 1 by Fixture creator 1"), 20), \
        look.status()
    assert look.pressed("bg-stock-pexels-photo-1001")
    # Red under the 45 % dimming.
    got = wait_until(lambda: (lambda c: c if c and c[0] > 110 and c[1] < 40 and c[2] < 40 else None)(
        output_colour(app, shots, "output-stock-photo")), 10)
    assert got, output_colour(app, shots, "output-stock-photo")
    app.shot("console", shots / "look-stock-picked.png")
    saved = look.saved_look()
    assert saved["bgFile"] == "pexels-photo-1001.jpg" and saved["image"] == "backgrounds/pexels-photo-1001.jpg", saved
    assert any(h.startswith("/photos/1001/") for h in rig["server"].hits)


def test_an_own_picture_is_added_shown_and_removed_while_the_look_keeps_it(rig, shots):
    app = rig["app"]
    look = LookPage(app).open()
    blue = solid_picture(rig["work"] / "Our hall.png", "#0000ff", "1280x720")
    look.tab("my-photos")
    look.queue_dialog([[str(blue)]])
    look.click("bg-own-add")
    assert wait_until(lambda: look.status() == "Added 1 background. They are kept on this computer.", 10), look.status()
    tiles = look.own_tiles()
    assert len(tiles) == 1, tiles
    assert look.pressed(tiles[0])
    assert wait_until(lambda: (lambda c: c and c[2] > 110 and c[0] < 40)(output_colour(app, shots, "output-own")), 10), \
        output_colour(app, shots, "output-own")
    app.shot("console", shots / "look-own-added.png")
    saved = look.saved_look()
    file = saved["bgFile"]
    assert file.startswith("user-") and saved["image"] == f"backgrounds/{file}", saved
    look.click_hidden(tiles[0].replace("bg-own-", "bg-own-remove-"))
    assert wait_until(lambda: (look.status() or "").startswith("Removed “Our hall” from this computer."), 10), look.status()
    assert wait_until(lambda: look.tab_label("my-photos") == "My photos · 0", 5)
    # The look still names the file; the output shows the default background (Midnight Navy).
    assert look.saved_look()["bgFile"] == file
    assert wait_until(lambda: (lambda c: c and c[2] > c[0] and c[0] < 60)(output_colour(app, shots, "output-own-removed")), 10)
    app.shot("console", shots / "look-own-removed.png")


MEASURE_QUOTA = """
// The most characters one value may hold in this page's storage, by halving.
const key = 'orvane-quota-probe';
let lo = 0, hi = 64 * 1024 * 1024;
while (hi - lo > 1024) {
  const mid = Math.floor((lo + hi) / 2);
  try { localStorage.setItem(key, 'x'.repeat(mid)); lo = mid; } catch (e) { hi = mid; }
  localStorage.removeItem(key);
}
const used = Object.keys(localStorage).reduce((n, k) => n + k.length + localStorage.getItem(k).length, 0);
return {max: lo, used};
"""


def test_a_look_with_every_picture_filled_fits_the_page_storage(rig, shots):
    app = rig["app"]
    look = LookPage(app).open()
    q = app.execute(MEASURE_QUOTA)
    print(f"\npage storage: one value of at most {q['max']} characters ({q['used']} in use)")
    noisy = noisy_picture(rig["work"] / "noise.png")
    app.execute("document.querySelector('[data-testid=look-section-corners]').open = true")
    look.give_file("logo-pick", noisy)
    assert wait_until(lambda: look.by_testid("logo-image") is not None, 20), "the logo picture did not arrive"
    for key in ("tl", "tr", "bl", "br"):
        look.click(f"corner-{key}-image")
        look.give_file(f"corner-{key}-pick", noisy)
        assert wait_until(lambda: (look.saved_look() or {}).get("corners", {}).get(key, {}).get("image"), 20), key
    saved = look.saved_look()
    sizes = [len(saved["logoImage"])] + [len(saved["corners"][k]["image"]) for k in ("tl", "tr", "bl", "br")]
    total = len(app.execute("return localStorage.getItem('quelt-output-theme')"))
    print(f"look with five pictures: {total} characters stored; pictures {sizes}")
    assert all(s.startswith("data:image/png;base64,") for s in [saved["logoImage"]])
    assert total < q["max"], (total, q)
    # The removed own picture stays off the output however the look changes after.
    c = output_colour(app, shots, "output-after-pictures")
    assert not (c[2] > 110 and c[0] < 40), c
    # No warning that the look could not be saved.
    assert "could not be saved" not in (app.execute("return document.body.textContent") or "")
    app.shot("console", shots / "look-pictures.png")


def test_the_picker_refuses_a_picture_without_a_size_and_a_file_that_is_no_picture(rig, shots):
    app = rig["app"]
    look = LookPage(app).open()
    app.execute("document.querySelector('[data-testid=look-section-corners]').open = true")
    before = look.saved_look()
    sizeless = rig["work"] / "sizeless.svg"
    sizeless.write_text('<svg xmlns="http://www.w3.org/2000/svg"><circle cx="5" cy="5" r="4"/></svg>')
    broken = rig["work"] / "broken.png"
    broken.write_bytes(b"not a picture at all")
    for path, says in ((sizeless, "That picture has no size of its own"), (broken, "That file is not a picture")):
        look.give_file("logo-pick", path)
        assert wait_until(lambda: says in (app.execute("return document.body.textContent") or ""), 10), \
            (says, (look.saved_look() or {}).get("logoImage", "")[:80])
    app.shot("console", shots / "look-picker-refused.png")
    after = look.saved_look()
    assert after.get("logoImage") == before.get("logoImage") and after.get("logoImage") != "data:,"


OPEN_AND_FOCUS = """
// Every section of the page opened, and the focus on its first control, where Tab starts from.
const page = document.querySelector(`[data-testid="${arguments[0]}"]`);
page.querySelectorAll('details').forEach((d) => { d.open = true; });
page.querySelector('button, input, select, summary').focus();
return true;
"""


def test_every_look_control_is_reached_by_the_keyboard(rig, shots):
    app = rig["app"]
    look = LookPage(app).open()
    # The stock tiles are on the Photos tab (the panel opens on the tab of the look's background).
    look.tab("photos")
    app.execute(OPEN_AND_FOCUS, "page-look")
    seen = []
    for _ in range(80):
        seen.append(app.execute("const e = document.activeElement; return e && (e.dataset.testid || e.tagName)"))
        app.s.keys("\ue004")  # Tab
    for want in ["gradient-0", "gradient-5", "bg-tab-photos", "bg-tab-my-motion", "bg-stock-pexels-photo-1001",
                 "bg-credits", "look-overlay", "look-scale", "look-label-name", "look-verses-3", "look-font-sans",
                 "look-colour-pure", "look-reset", "look-church", "corner-tl-none", "corner-br-image", "logo-pick"]:
        assert want in seen, (want, seen)
    app.shot("console", shots / "look-keyboard.png")
