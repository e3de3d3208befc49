import { describe, expect, it } from 'vitest';
import { JOHN, KJV, NKJV, ROMANS, TEXTS, TIMOTHY2, WEB, liveRig, verse } from './liveRig.test-helper';
import { sermonSentences } from '../../lib/fixtures/sermons';

const john = (v: number, end: number | null = null) => verse(JOHN, 3, v, end);

describe('the wake word', () => {
  it('"ORV john three sixteen" under Hold shows it at once, even just after it was taken down', async () => {
    const r = liveRig({ live: { 'john three sixteen': [john(16)] } });
    await r.show(john(16));
    await r.screen.takeDown();
    r.screen.setHold(true);
    await r.say('ORV john three sixteen');
    expect(r.onScreen()).toBe('John 3:16');
    expect(r.engine.queue).toEqual([]);
  });

  it('"ORV go to 2 timothy 3 16" looks up what was said', async () => {
    const r = liveRig({ live: { 'go to 2 timothy 3 16': [verse(TIMOTHY2, 3, 16)] } });
    await r.show(john(16));
    await r.say('ORV go to 2 timothy 3 16');
    expect(r.calls.find((c) => c.cmd === 'lookup_live')?.args.input).toBe('go to 2 timothy 3 16');
    expect(r.onScreen()).toBe('2 Timothy 3:16');
  });

  it.each([
    // [the words after the wake word, what the screen shows after]
    ['', 'logo'],
    ['clear', 'logo'],
    ['blank', 'logo'],
    ['take it down', 'logo'],
    ['black out', 'blank'],
    ['wrong', 'logo'],
    ['the weather is nice', 'logo'],
  ])('"ORV %s" gives the %s', async (rest, kind) => {
    const r = liveRig();
    await r.show(john(16));
    r.advance(200_000); // past the take-down window: a take-down clears to the logo
    // The wake word said as three letters: "ORV" alone would be a line too short to be speech.
    await r.say(`O R V ${rest}`);
    expect(r.screen.slide?.kind).toBe(kind);
  });

  it('an "ORV" partial takes the verse down once, and its final does not again', async () => {
    const r = liveRig();
    await r.show(john(15));
    await r.show(john(16));
    await r.partial('ORV', 7);
    await r.partial('ORV', 7);
    expect(r.onScreen()).toBe('John 3:15');
    const slides = r.count('show_slide');
    await r.final('ORV', 7);
    expect(r.count('show_slide')).toBe(slides);
    expect(r.onScreen()).toBe('John 3:15');
  });

  it('a navigation after the wake word is never held back by the spacing', async () => {
    const r = liveRig();
    await r.show(john(16));
    await r.say('next verse');
    r.advance(100);
    await r.say('ORV next verse');
    expect(r.onScreen()).toBe('John 3:18');
  });

  it('"ORV" with a translation name switches without taking the verse down', async () => {
    const r = liveRig({ translations: [KJV, WEB] });
    await r.show(john(16));
    await r.say('ORV world english bible');
    expect(r.translation()).toBe('web');
    expect(r.screen.slide?.kind).toBe('verse');
    expect(r.engine.verse?.translation).toBe('web');
  });
});

describe('a wake command as the engines send it', () => {
  // John 3:16 on screen after Romans 8:28: a take-down shows Romans 8:28 again.
  const upAfterRomans = async () => {
    const r = liveRig({ live: { 'john three seventeen': [john(17)] } });
    await r.show(verse(ROMANS, 8, 28));
    await r.show(john(16));
    return r;
  };
  const wait = async (r: ReturnType<typeof liveRig>, ms: number) => {
    r.advance(ms);
    await r.flush();
  };

  // [engine, events as [ms after the first, partial or final, text], what reaches the output]
  type Ev = [number, 'partial' | 'final', string];
  // A streaming engine's partials: one more word every 300 ms.
  const streaming = (said: string, finalAt: number): Ev[] => {
    const words = said.split(' ');
    const partials = words.map((_, i): Ev => [i * 300, 'partial', words.slice(0, i + 1).join(' ')]);
    return [...partials, [finalAt, 'final', said]];
  };
  it.each<[string, Ev[], string[]]>([
    ['streaming, "orv next verse"', streaming('orv next verse', 1_600), ['John 3:17']],
    ['streaming, "orv clear"', streaming('orv clear', 1_300), ['logo']],
    ['streaming, "orv" alone', streaming('orv', 1_000), ['Romans 8:28']],
    [
      'streaming, a word 500 ms late still cancels',
      [
        [0, 'partial', 'orv'],
        [500, 'partial', 'orv next'],
        [900, 'partial', 'orv next verse'],
        [1_900, 'final', 'orv next verse'],
      ],
      ['John 3:17'],
    ],
    ['streaming, "orv john three seventeen"', streaming('orv john three seventeen', 2_000), ['John 3:17']],
    [
      'segmented, "ORV next verse"',
      [
        [0, 'partial', 'ORV'],
        [550, 'partial', 'ORV next verse'],
        [1_300, 'final', 'ORV next verse.'],
      ],
      ['John 3:17'],
    ],
    [
      'segmented, "ORV clear" (the first partial already holds the command)',
      [
        [0, 'partial', 'ORV clear'],
        [550, 'partial', 'ORV clear'],
        [1_200, 'final', 'ORV clear.'],
      ],
      ['logo'],
    ],
    [
      'segmented, "ORV" alone (two partials, then a final too short to be a line)',
      [
        [0, 'partial', 'ORV'],
        [550, 'partial', 'ORV'],
        [1_200, 'final', 'ORV'],
      ],
      ['Romans 8:28'],
    ],
    [
      'a final before the wait is over takes it down at once',
      [
        [0, 'partial', 'ORV'],
        [300, 'final', 'ORV'],
      ],
      ['Romans 8:28'],
    ],
    [
      'a revision that drops the wake word takes nothing down',
      [
        [0, 'partial', 'orv'],
        [300, 'partial', 'or we'],
        [600, 'partial', 'or we shall'],
        [1_600, 'final', 'or we shall perish'],
      ],
      [],
    ],
  ])('%s', async (_name, events, expected) => {
    const r = await upAfterRomans();
    const before = r.calls.length;
    const seg = 77;
    let at = 0;
    for (const [t, kind, text] of events) {
      r.advance(t - at);
      at = t;
      await r.flush();
      if (kind === 'partial') await r.partial(text, seg);
      else await r.final(text, seg);
    }
    r.advance(5_000);
    await r.flush();
    r.engine.tick();
    await r.flush();
    const shown = r.calls
      .slice(before)
      .filter((c) => c.cmd === 'show_verse' || c.cmd === 'show_slide')
      .map((c) =>
        c.cmd === 'show_verse'
          ? (c.args.hit as { label: string }).label
          : String(c.args.kind === 'verse' ? c.args.title : c.args.kind),
      );
    expect(shown).toEqual(expected);
  });

  it('the wake word alone: a streaming engine sends one partial, the verse is down 700 ms later', async () => {
    const r = await upAfterRomans();
    await r.partial('orv', 78);
    await wait(r, 699);
    expect(r.onScreen()).toBe('John 3:16');
    await wait(r, 1);
    expect(r.onScreen()).toBe('Romans 8:28');
    expect(r.status.at(-1)).toBe('Took down John 3:16. It stays off for a minute unless you show it yourself.');
  });

  it('the wake word alone: a segmented engine takes the verse down at its second partial', async () => {
    const r = await upAfterRomans();
    await r.partial('ORV', 78);
    await wait(r, 550);
    expect(r.onScreen()).toBe('John 3:16');
    await r.partial('ORV', 78);
    expect(r.onScreen()).toBe('Romans 8:28');
    await wait(r, 1_000);
    expect(r.count('show_slide')).toBe(1);
  });

  it.each([
    // [the command that cleared, then the take-down said, what the wall shows after both]
    ['ORV clear', 'O R V', 'logo'],
    ['clear the screen', 'ORV wrong', 'logo'],
    ['ORV black out', 'O R V', 'blank'],
  ])('"%s" then "%s": the take-down over the %s changes nothing', async (first, second, kind) => {
    const r = await upAfterRomans();
    await r.say(first);
    expect(r.screen.slide?.kind).toBe(kind);
    const sent = r.calls.length;
    await r.say(second);
    await wait(r, 1_000);
    expect(r.screen.slide?.kind).toBe(kind);
    expect(r.calls.slice(sent).filter((c) => c.cmd === 'show_slide' || c.cmd === 'show_verse')).toEqual([]);
    expect(r.status.at(-1)).toMatch(/^Nothing to take down: /);
  });
});

describe('clear phrases and navigation in ordinary speech', () => {
  it('nothing in three sermons moves or clears the screen, with a verse just shown', async () => {
    const r = liveRig();
    await r.show(john(16));
    const acted: string[] = [];
    for (const s of sermonSentences()) {
      const y = s
        .toLowerCase()
        .replace(/[^a-z0-9 ]/g, ' ')
        .replace(/\s+/g, ' ')
        .trim();
      r.voice.navAt = 0;
      if (
        r.voice.findWakeWord(s) !== null ||
        r.voice.isClearPhrase(y) ||
        r.voice.voiceNavigation(s) ||
        r.voice.voiceCorrection(s)
      )
        acted.push(s);
      r.engine.setVerseAt(r.now()); // a correction would be in time
    }
    expect(acted).toEqual([]);
  });

  it('"take it down" under Hold gives the logo, and the line still reaches the transcript', async () => {
    const r = liveRig();
    await r.show(john(16));
    r.screen.setHold(true);
    await r.say('take it down');
    expect(r.screen.slide?.kind).toBe('logo');
    expect(r.engine.lines.map((l) => l.text)).toEqual(['take it down']);
  });

  it('every final line reaches the transcript, the notes and the recording, taken or not', async () => {
    const r = liveRig();
    await r.show(john(16));
    const lines = ['ORV take it down', 'clear the screen', 'next verse', 'sorry verse 18', 'God is love, amen'];
    for (const l of lines) {
      r.advance(5_000);
      await r.say(l);
    }
    expect(r.engine.lines.map((l) => l.text)).toEqual(lines);
    expect(r.notes.filter((n) => lines.includes(n))).toEqual(lines);
    expect(r.recorded).toEqual(lines);
    // Only the untaken line was looked up.
    expect(r.calls.filter((c) => c.cmd === 'lookup_live').map((c) => c.args.input)).toEqual(['God is love, amen']);
  });
});

describe('spoken navigation', () => {
  it('"go to verse twenty one" shows John 3:21; a second jump within 1.2 s is ignored', async () => {
    const r = liveRig();
    await r.show(john(16));
    await r.say('go to verse twenty one');
    expect(r.onScreen()).toBe('John 3:21');
    r.advance(1_199);
    await r.say('go to verse five');
    expect(r.onScreen()).toBe('John 3:21');
    // Ignored, but taken: the line was not looked up.
    expect(r.count('lookup_live')).toBe(0);
    r.advance(1);
    await r.say('go to verse five');
    expect(r.onScreen()).toBe('John 3:5');
  });

  it('chapters: a jump naming a book is none, and next chapter goes to verse 1', async () => {
    const r = liveRig();
    await r.show(john(16));
    await r.say('go to chapter five of romans');
    expect(r.onScreen()).toBe('John 3:16');
    expect(r.count('lookup_live')).toBe(1);
    r.advance(2_000);
    await r.say('go to chapter five verse three');
    expect(r.onScreen()).toBe('John 5:3');
    r.advance(2_000);
    await r.say('next chapter');
    expect(r.onScreen()).toBe('John 6:1');
    r.advance(2_000);
    await r.say('previous chapter');
    expect(r.onScreen()).toBe('John 5:1');
  });

  it('a verse jump naming a book is a reference: "go to verse 28 in Romans 8"', async () => {
    const r = liveRig({ live: { 'go to verse 28 in Romans 8': [verse(ROMANS, 8, 28)] } });
    await r.show(john(16));
    await r.say('go to verse 28 in Romans 8');
    expect(r.onScreen()).toBe('Romans 8:28');
  });

  it('"the next verse is verse seventeen" does not advance, "next please" does', async () => {
    const r = liveRig();
    await r.show(john(16));
    await r.say('the next verse is verse seventeen');
    expect(r.onScreen()).toBe('John 3:16');
    await r.say('next please');
    expect(r.onScreen()).toBe('John 3:17');
    r.advance(1_500);
    await r.say("ok let's go back");
    expect(r.onScreen()).toBe('John 3:16');
  });

  it.each(['show it again', 'show the verse again'])('"%s" re-shows the verse, spaced by 2 s', async (said) => {
    const r = liveRig();
    await r.show(john(16));
    await r.screen.clearScreen();
    r.advance(5_000);
    await r.say(said);
    expect(r.onScreen()).toBe('John 3:16');
    expect(r.status.at(-1)).toBe('Re-showing John 3:16');
    await r.screen.clearScreen();
    r.advance(1_999);
    await r.say(said);
    expect(r.screen.slide?.kind).toBe('logo');
  });

  it('moves nothing under Hold (the line goes on to the lookups)', async () => {
    const r = liveRig();
    await r.show(john(16));
    r.screen.setHold(true);
    await r.say('next verse');
    expect(r.onScreen()).toBe('John 3:16');
    expect(r.count('lookup_live')).toBe(1);
  });
});

describe('spoken corrections', () => {
  it.each([
    // [said, seconds after the verse went up, shown after]
    ['sorry, verse 18', 5, 'John 3:18'],
    ['I mean chapter 4 verse 2', 5, 'John 4:2'],
    ['verse 18', 5, 'John 3:16'],
    ['sorry, verse 18', 31, 'John 3:16'],
    ['actually, Romans 8 verse 28', 5, 'John 3:16'],
  ])('"%s" %s s after John 3:16 shows %s', async (said, seconds, shown) => {
    const r = liveRig();
    await r.show(john(16));
    r.advance(seconds * 1000);
    await r.say(said);
    expect(r.onScreen()).toBe(shown);
  });

  it('"verse 18" alone goes on to the live lookup; out of range is reported', async () => {
    const r = liveRig();
    await r.show(john(16));
    await r.say('verse 18');
    expect(r.calls.filter((c) => c.cmd === 'lookup_live').map((c) => c.args.input)).toEqual(['verse 18']);
    await r.say('sorry, verse 99');
    expect(r.status.at(-1)).toBe('That correction is out of range.');
  });
});

describe('a translation named aloud', () => {
  it('switches the live translation, spaced by 1.5 s; NKJV does not answer to king james', async () => {
    const r = liveRig({ translations: [KJV, NKJV] });
    await r.show(john(16));
    await r.say("let's read from the new king james");
    expect(r.translation()).toBe('nkjv-import');
    expect(r.engine.verse?.translation).toBe('nkjv-import');
    expect(r.status).toContain('Translation: New King James Version');
    r.advance(1_499);
    await r.say('read the king james');
    expect(r.translation()).toBe('nkjv-import');
    r.advance(1);
    await r.say('read the king james');
    expect(r.translation()).toBe('kjv');
  });

  it('names what is not installed and changes nothing else', async () => {
    const r = liveRig();
    await r.show(john(16));
    await r.say('switch to the english standard version');
    expect(r.translation()).toBe('kjv');
    expect(r.status.at(-1)).toMatch(/^English Standard Version is not loaded/);
    expect(r.onScreen()).toBe('John 3:16');
  });

  it('regroups a followed reading and keeps its slide (the last when fewer)', async () => {
    const r = liveRig({ translations: [KJV, WEB] });
    await r.show(john(16, 21));
    expect(r.engine.follow?.slides.map((s) => s.label)).toEqual(['John 3:16-17', 'John 3:18-19', 'John 3:20-21']);
    await r.engine.showFollowSlide(1);
    r.setMode(4);
    await r.say('use the world english');
    expect(r.engine.follow?.slides.map((s) => s.label)).toEqual(['John 3:16-19', 'John 3:20-21']);
    expect(r.engine.follow?.idx).toBe(1);
    expect(r.engine.verse?.translation).toBe('web');
  });

  it('with one grouped slide on screen it shows the first verse alone in the new translation', async () => {
    const r = liveRig({ translations: [KJV, WEB] });
    r.setMode(3);
    await r.show(john(16, 18));
    expect(r.engine.follow).toBeNull();
    await r.say('use the world english');
    expect(r.onScreen()).toBe('John 3:16');
    expect(r.engine.verse?.translation).toBe('web');
  });

  it('leaves a verse shown while its lookup runs on screen', async () => {
    const r = liveRig({ translations: [KJV, WEB] });
    await r.show(john(16));
    r.holdNext.push('verse_at');
    r.engine.onFinal({ text: 'use the world english', ms: 1, seg: 1 });
    await r.flush();
    await r.show(john(3));
    r.held[0].release();
    await r.flush();
    expect(r.onScreen()).toBe('John 3:3');
    expect(r.translation()).toBe('web');
  });
});

describe('a spoken command whose answer is late', () => {
  it.each([
    // [said, the command whose answer is held, the key pressed meanwhile, what the wall gets in order]
    ['ORV romans 8 28', 'lookup_live', 'B', ['Romans 8:28', 'blank']],
    ['sorry, verse 18', 'verse_at', 'L', ['John 3:18', 'logo']],
    // A translation switch leaves alone what went up while it looked the verse up.
    ['use the world english', 'verse_at', 'B', ['blank']],
  ])('"%s", %s held, then %s: the key acts last', async (said, held, key, wall) => {
    const r = liveRig({ translations: [KJV, WEB], live: { 'romans 8 28': [verse(ROMANS, 8, 28)] } });
    await r.show(john(16));
    const from = r.calls.length;
    r.holdNext.push(held);
    r.engine.onFinal({ text: said, ms: 1, seg: 900 });
    for (let i = 0; i < 20; i++) await Promise.resolve();
    r.screen.handleKey(key);
    for (let i = 0; i < 20; i++) await Promise.resolve();
    r.held[0].release();
    await r.flush();
    const shown = r.calls
      .slice(from)
      .filter((c) => c.cmd === 'show_verse' || c.cmd === 'show_slide')
      .map((c) => (c.cmd === 'show_verse' ? (c.args.hit as { label: string }).label : String(c.args.kind)));
    expect(shown).toEqual(wall);
  });
});

describe('the reading follow', () => {
  it('three slides: reading the first aloud advances exactly once, a skipped utterance included', async () => {
    const r = liveRig();
    await r.show(john(16, 21));
    expect(r.engine.follow?.idx).toBe(0);
    const first = `${TEXTS['John 3:16']} ${TEXTS['John 3:17']}`;
    await r.partial(first.slice(0, 60), 40);
    expect(r.engine.follow?.idx).toBe(0);
    await r.partial(first, 40);
    expect(r.engine.follow?.idx).toBe(1);
    expect(r.status.at(-1)).toBe('Following the reading: John 3:18-19 (2 of 3)');
    // The same utterance goes on: its words from before the change do not count for the new
    // slide (counted, they would cover most of it and move it again at once).
    const on = `${first} and men loved darkness rather than light, because their deeds were evil`;
    await r.partial(on, 40);
    await r.final(on, 40);
    expect(r.engine.follow?.idx).toBe(1);
    // A spoken "next verse" just after the advance does not move the reading a second time.
    await r.partial('next verse', 41);
    await r.final('next verse', 41);
    expect(r.engine.follow?.idx).toBe(1);
    // Reading the second slide itself moves on.
    r.advance(2_000);
    await r.final(`${TEXTS['John 3:18']} ${TEXTS['John 3:19']}`, 42);
    expect(r.engine.follow?.idx).toBe(2);
  });

  it('moves nothing under Hold or from the last slide', async () => {
    const r = liveRig();
    await r.show(john(16, 21));
    r.screen.setHold(true);
    await r.partial('god loved world gave begotten son whosoever believeth perish everlasting life', 1);
    expect(r.engine.follow?.idx).toBe(0);
    r.screen.setHold(false);
    await r.engine.showFollowSlide(2);
    await r.partial('every one doeth evil hateth light deeds reproved truth manifest wrought god', 2);
    expect(r.engine.follow?.idx).toBe(2);
  });
});
