"""Right-to-left and joined scripts on the output window of the real program: each line of a slide
runs the way its own text does (an Arabic, Hebrew or Persian line right to left with its closing
stop at its left end, an English line beside it left to right), a summary point in Arabic has its
number on its right, a title in a joined script keeps its letters joined (its width is the width
of the same text drawn without letter spacing) while Latin titles stay spaced, and the console's
live preview breaks the same lines as the output. Over a playing video the words' shadow (drawn
once into a canvas) sets each word in its line's direction, as the stage does. Pictures go to
$BUILD/e2e/rtl/."""

import json

import pytest

from console import Console
from harness import wait_until
from output_rig import make_video, media_url, settle, wait_kind
from test_previews import lines, same_lines

ENGLISH = "The Lord is my shepherd."
ARABIC = "الرب راعيّ، فلا يعوزني شيء!"
HEBREW = "יְהוָה רֹעִי, לֹא אֶחְסָר."
PERSIAN = "خداوند شبان من است، محتاج نیستم."
# Long enough to break over several lines on every view.
PSALM = ("الرب راعيّ فلا يعوزني شيء. في مراع خضر يربضني. الى مياه الراحة يوردني. يرد نفسي. يهديني الى سبل "
         "البر من اجل اسمه. ايضا اذا سرت في وادي ظل الموت لا اخاف شرا لانك انت معي. عصاك وعكازك هما يعزيانني.")

SLIDES = {
    "arabic": {"kind": "verse", "title": "المزامير 23:1", "body": ARABIC, "sub": "SVD"},
    "mixed": {"kind": "text", "title": "ترنيمة", "body": f"{ENGLISH}\n{ARABIC}", "sub": "Hymn · ترنيمة"},
    "hebrew": {"kind": "text", "title": "תהילים כג", "body": f"{HEBREW}\n{PERSIAN}", "sub": ""},
    "psalm": {"kind": "verse", "title": "المزامير 23:1-4", "body": PSALM, "sub": "SVD"},
    "summary": {"kind": "summary", "title": "خلاصة", "sub": "live", "body": json.dumps({"points": [
        {"text": "الرب راعيّ فلا يعوزني شيء", "verses": ["المزامير 23:1"]},
        {"text": "The Lord is my shepherd", "verses": ["Psalms 23:1"]}]})},
}

# Boxes in the output page of pieces of one line of an element: the line itself and, in it, the
# piece it starts with and the piece it ends with (offsets into the element's whole text, which
# may be cut into several text nodes). Fonts are loaded first.
PIECES = """
const [selector, line, head, tail, done] = [...arguments];
document.fonts.ready.then(() => {
  const el = document.querySelector('.output-view .slide .slide-content ' + selector);
  if (!el) return done(null);
  const nodes = [];
  let text = '';
  const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) { nodes.push([n, text.length]); text += n.textContent; }
  const at = line === null ? 0 : text.indexOf(line);
  const whole = line === null ? text : line;
  if (at < 0) return done(null);
  const place = (k, end) => {
    for (let j = nodes.length - 1; j >= 0; j--)
      if (end ? k > nodes[j][1] : k >= nodes[j][1]) return [nodes[j][0], k - nodes[j][1]];
  };
  // A range that starts at a line break also reports an empty box at the end of the line
  // before; only boxes with ink are kept, and the pieces are told by the rows they lie on.
  const box = (a, b) => {
    const r = document.createRange();
    r.setStart(...place(a, false));
    r.setEnd(...place(b, true));
    const qs = [...r.getClientRects()].filter(q => q.width > 0.5);
    return {left: Math.min(...qs.map(q => q.left)), right: Math.max(...qs.map(q => q.right)),
            rows: qs.map(q => q.top + q.height / 2), height: Math.min(...qs.map(q => q.height))};
  };
  const h = whole.indexOf(head), t = whole.lastIndexOf(tail);
  done({line: box(at, at + whole.length), head: box(at + h, at + h + head.length),
        tail: box(at + t, at + t + tail.length)});
});
"""

# The width of a piece of an element's text as drawn, and as the same element draws it with no
# letter spacing anywhere in it (a copy laid beside it, out of the flow).
WIDTHS = """
const [selector, piece] = arguments;
const el = document.querySelector('.output-view .slide .slide-content ' + selector);
if (!el) return null;
const measure = (root) => {
  const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walk.nextNode(); n; n = walk.nextNode()) {
    const i = n.textContent.indexOf(piece);
    if (i < 0) continue;
    const r = document.createRange();
    r.setStart(n, i);
    r.setEnd(n, i + piece.length);
    return r.getBoundingClientRect().width;
  }
  return null;
};
const copy = el.cloneNode(true);
copy.style.position = 'absolute';
copy.style.visibility = 'hidden';
for (const e of [copy, ...copy.querySelectorAll('*')]) e.style.letterSpacing = '0';
el.parentElement.appendChild(copy);
const got = {drawn: measure(el), unspaced: measure(copy)};
copy.remove();
return got;
"""

# The number of each summary point, its text's column and the ink of its text and of its verse
# label, in the output page.
POINTS = """
const ink = (e) => { const r = document.createRange(); r.selectNodeContents(e); const q = r.getBoundingClientRect();
                     return [q.left, q.right]; };
return [...document.querySelectorAll('.output-view .slide .summary-point')].map(p => {
  const n = p.querySelector('.point-number').getBoundingClientRect();
  const b = p.querySelector('.point-body').getBoundingClientRect();
  return {number: [n.left, n.right], column: [b.left, b.right], text: ink(p.querySelector('.point-text')),
          verse: ink(p.querySelector('.point-verses li'))};
});
"""

NEAR = 1.5  # pixels of the output page


@pytest.fixture(scope="module")
def out(shots):
    path = shots / "rtl"
    path.mkdir(parents=True, exist_ok=True)
    return path


def show(app, name):
    slide = SLIDES[name]
    app.switch("console")
    r = app.invoke("show_slide", slide)
    assert r.get("ok"), r
    wait_kind(app, slide["kind"], slide["body"][:8] if slide["kind"] != "summary" else None)
    with app.in_window("output"):
        assert wait_until(lambda: app.execute(
            "const t = document.querySelector('.output-view .slide'); return !!t && t.textContent.includes(arguments[0])",
            slide["title"]), 10)
        settle(app)
    return slide


def pieces(app, selector, line, head, tail):
    with app.in_window("output"):
        return app.execute_async(PIECES, selector, line, head, tail)


# (slide, element, line or None for the whole element, its first piece, its last piece, direction)
CASES = [
    ("arabic", ".verse-text", None, "الرب", "!", "rtl"),
    ("arabic", ".verse-ref", None, "المزامير", "SVD", "rtl"),
    ("mixed", ".text-body", ENGLISH, "The", ".", "ltr"),
    ("mixed", ".text-body", ARABIC, "الرب", "!", "rtl"),
    ("hebrew", ".text-body", HEBREW, "יְהוָה", ".", "rtl"),
    ("hebrew", ".text-body", PERSIAN, "خداوند", ".", "rtl"),
    ("summary", ".point-text", None, "الرب", "شيء", "rtl"),
]


@pytest.mark.parametrize("name,selector,line,head,tail,direction", CASES,
                         ids=[f"{c[0]}-{c[1]}-{c[5]}" for c in CASES])
def test_each_line_runs_the_way_its_own_text_does(app, name, selector, line, head, tail, direction):
    show(app, name)
    got = pieces(app, selector, line, head, tail)
    assert got, (name, selector, line)
    box, first, last = got["line"], got["head"], got["tail"]
    # One line, so its two ends are its left and right.
    rows = box["rows"] + first["rows"] + last["rows"]
    assert max(rows) - min(rows) < min(b["height"] for b in got.values()) / 2, got
    start, end = (first, last) if direction == "ltr" else (last, first)
    assert abs(start["left"] - box["left"]) <= NEAR and abs(end["right"] - box["right"]) <= NEAR, \
        f"{name} {selector}: {head!r} and {tail!r} should open and close a {direction} line: {got}"


def test_a_summary_point_has_its_number_where_its_text_starts(app):
    show(app, "summary")
    with app.in_window("output"):
        arabic, english = app.execute(POINTS)
    # The Arabic point: number on the right, its text and verse aligned to the right of its column.
    assert arabic["number"][0] >= arabic["column"][1] - NEAR, arabic
    assert abs(arabic["text"][1] - arabic["column"][1]) <= NEAR, arabic
    assert arabic["verse"][1] > (arabic["column"][0] + arabic["column"][1]) / 2, arabic
    # The English point as it always was.
    assert english["number"][1] <= english["column"][0] + NEAR, english
    assert abs(english["text"][0] - english["column"][0]) <= NEAR, english
    assert english["verse"][0] < (english["column"][0] + english["column"][1]) / 2, english


# (slide, element, piece, joined): a joined script is drawn at its unspaced width, the rest spaced.
TITLES = [
    ("mixed", ".text-title", "ترنيمة", True),
    ("mixed", ".text-sub", "ترنيمة", True),
    ("mixed", ".text-sub", "Hymn", False),
    ("arabic", ".verse-ref", "المزامير", True),
    ("arabic", ".verse-ref", "SVD", False),
    ("summary", ".summary-title", "خلاصة", True),
    ("hebrew", ".text-title", "תהילים", False),
]


@pytest.mark.parametrize("name,selector,piece,joined", TITLES, ids=[f"{c[0]}-{c[1]}-{c[3]}" for c in TITLES])
def test_a_title_keeps_joined_letters_joined(app, name, selector, piece, joined):
    show(app, name)
    with app.in_window("output"):
        got = app.execute(WIDTHS, selector, piece)
    assert got and got["drawn"] and got["unspaced"], got
    ratio = got["drawn"] / got["unspaced"]
    if joined:
        assert abs(ratio - 1) < 0.02, f"{piece!r} in {selector} is {ratio:.2f} times its joined width: {got}"
    else:
        assert ratio > 1.15, f"{piece!r} in {selector} lost its letter spacing: {got}"


@pytest.mark.parametrize("name", list(SLIDES))
def test_the_live_preview_breaks_the_lines_the_output_does(app, out, name):
    Console(app).open("live")
    slide = show(app, name)
    wall = lines(app, "output", ".output-view .slide")
    preview = wait_until(lambda: (lambda v: v if v and slide["title"] in " ".join(" ".join(b) for b in v["blocks"])
                                  else None)(lines(app, "console", "[data-testid=projector-preview] .slide")), 10)
    assert same_lines(preview, wall), f"{name}: the live preview {preview} against the output's {wall}"
    if name == "psalm":
        body = wall["blocks"][0]
        assert len(body) >= 3, body
    app.shot("output", out / f"rtl-{name}-output.png")
    app.shot("console", out / f"rtl-{name}-console.png")


# Every word the output page's canvases draw from now on, with the direction it is drawn in.
SPY = """
window.__drawn = [];
const fill = CanvasRenderingContext2D.prototype.fillText;
CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
  window.__drawn.push({text, direction: this.direction, align: this.textAlign});
  return fill.call(this, text, ...rest);
};
"""

# A word's place on the stage: whether its last character sits at its left end.
ENDS_LEFT = """
const word = arguments[0];
const el = document.querySelector('.output-view .slide .text-body');
const node = [...el.childNodes].find(n => n.nodeType === 3 && n.textContent.includes(word));
const i = node.textContent.indexOf(word);
const r = document.createRange();
r.setStart(node, i); r.setEnd(node, i + word.length);
const whole = r.getBoundingClientRect();
r.setStart(node, i + word.length - 1);
const last = r.getBoundingClientRect();
return Math.abs(last.left - whole.left) < Math.abs(last.right - whole.right);
"""


def test_the_shadow_over_a_video_sets_each_word_the_way_the_stage_does(app, profile, out):
    loop = make_video(profile.data / "backgrounds" / "grey 4s.mp4", 4, size="640x360", sound=False)
    app.switch("console")
    look = {"bgKind": "video", "video": media_url(app, loop), "overlay": 0.3, "gradient": "", "image": "",
            "textColor": "#f3ecdc", "accent": "#e9c465", "font": "serif", "textScale": 1}
    with app.in_window("output"):
        app.execute(SPY)
    assert app.execute_async("window.__orvane.emit('output-theme', arguments[0]).then(() => arguments[1](true))",
                             look) is True
    show(app, "mixed")
    with app.in_window("output"):
        assert wait_until(lambda: app.execute("return !!document.querySelector('.slide-bg-video')"), 10)
        drawn = wait_until(lambda: (lambda d: d if any(w["text"] == "شيء!" for w in d) else None)(
            app.execute("return window.__drawn")), 10)
        assert drawn, app.execute("return window.__drawn")
        words = {w["text"]: w for w in drawn}
        for word in ("The", "shepherd.", "الرب", "شيء!"):
            ends_left = app.execute(ENDS_LEFT, word)
            canvas = words[word]
            # Drawn from its left edge, in the direction that puts its last letter where the stage does.
            from_left = canvas["align"] == "left" or (canvas["align"], canvas["direction"]) in {
                ("start", "ltr"), ("end", "rtl")}
            assert from_left and canvas["direction"] == ("rtl" if ends_left else "ltr"), (word, ends_left, canvas)
    app.shot("output", out / "rtl-mixed-over-video.png")


# Two different letters of each script, drawn alone in the slides' serif face in the output page.
# Without a font for the script both are the same missing-glyph box, pixel for pixel.
SCRIPTS = [
    ("Devanagari", "क", "ग"), ("Bengali", "ক", "গ"), ("Tamil", "க", "ங"), ("Telugu", "క", "గ"),
    ("Malayalam", "ക", "ഗ"), ("Chinese", "诗", "篇"), ("Japanese", "か", "な"), ("Korean", "여", "호"),
    ("Thai", "ก", "ข"), ("Ethiopic", "መ", "ዝ"), ("Myanmar", "က", "ခ"), ("Sinhala", "ක", "ග"),
    ("Arabic", "ب", "ت"), ("Hebrew", "ב", "ג"),
]

GLYPHS_DIFFER = """
const [a, b] = arguments;
const draw = (ch) => {
  const c = document.createElement('canvas');
  c.width = c.height = 64;
  const g = c.getContext('2d');
  g.font = `48px ${getComputedStyle(document.querySelector('.output-view .slide-content') || document.body).fontFamily}`;
  g.fillText(ch, 8, 52);
  return Array.from(g.getImageData(0, 0, 64, 64).data).join(',');
};
return draw(a) !== draw(b);
"""


@pytest.mark.parametrize("script,a,b", SCRIPTS, ids=[s[0] for s in SCRIPTS])
def test_every_script_a_church_may_sing_in_has_a_font(app, script, a, b):
    show(app, "mixed")
    with app.in_window("output"):
        assert app.execute(GLYPHS_DIFFER, a, b) is True, f"{script} is drawn as boxes: no installed font has it"
