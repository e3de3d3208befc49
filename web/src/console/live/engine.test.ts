import { describe, expect, it } from 'vitest';
import type { Slide } from '../../bridge';
import { noVoice } from './hooks';
import { JOHN, hit, john, rig } from './engineRig.test-helper';

describe('partials', () => {
  it.each([
    // [engine, partials, queued after each]
    ['segmented', ['john 3 16 is', 'john 3 16 is where'], [[], ['John 3:16']]],
    ['streaming', ['john 3 16 is'], [['John 3:16']]],
  ] as const)('%s engine confirmation', async (engine, partials, after) => {
    const answers = { 'john 3 16 is': [john(16)], 'john 3 16 is where': [john(16)] };
    const r = rig({ streaming: engine === 'streaming', liveAnswers: answers });
    r.screen.setHold(true);
    for (let i = 0; i < partials.length; i++) {
      await r.engine.onPartial({ text: partials[i], ms: 3, seg: 1 });
      expect(r.labels()).toEqual(after[i]);
    }
  });

  it('never looks up a trailing number, and drops answers of an utterance already finished', async () => {
    const r = rig({
      streaming: true,
      liveAnswers: { 'john 3': [hit(JOHN, 3, null)], 'john 3 16 says': [john(16)], 'john 3 17 says': [john(17)] },
    });
    r.screen.setHold(true);
    await r.engine.onPartial({ text: 'john 3 16', ms: 3, seg: 1 });
    expect(r.calls.at(-1)?.args.input).toBe('john 3');
    expect(r.labels()).toEqual([]);
    await r.engine.onPartial({ text: 'john 3 16 says', ms: 3, seg: 1 });
    expect(r.labels()).toEqual(['John 3:16']);

    r.engine.dropPending();
    r.holdNext.push('lookup_live');
    const late = r.engine.onPartial({ text: 'john 3 17 says', ms: 3, seg: 2 });
    r.engine.onFinal({ text: 'and that is all', ms: 3, seg: 2 });
    r.held[0].release();
    await late;
    expect(r.labels()).toEqual([]);
  });
});

describe('final text', () => {
  it('keeps raw and processed lines apart and queues what the lookup finds', async () => {
    const r = rig({ liveAnswers: { 'turn to john 3 16 with me': [john(16), hit(JOHN, 4, null)] } });
    r.screen.setHold(true);
    r.engine.onFinal({ text: 'you', ms: 10, seg: 1 });
    r.engine.onFinal({ text: 'turn to [music] john 3 16 with me', ms: 12, seg: 2 });
    await r.flush();
    expect(r.engine.raw).toEqual(['you', 'turn to [music] john 3 16 with me']);
    expect(r.engine.lines).toEqual([{ text: 'turn to john 3 16 with me', labels: ['John 3:16'] }]);
    expect(r.labels()).toEqual(['John 3:16']);
    expect(r.engine.timing).toBe('native 12 ms · turn to [music] john 3 16 with me');
  });
});

describe('blackout and logo', () => {
  it('B, L, L returns the slide from before B with Hold as it was', async () => {
    const r = rig();
    await r.engine.showHit(john(16));
    for (const k of ['B', 'L']) {
      r.screen.handleKey(k);
      await r.flush();
    }
    expect(r.screen.slide?.kind).toBe('logo');
    expect(r.screen.hold).toBe(true);
    r.screen.handleKey('L');
    await r.flush();
    expect(r.screen.slide?.title).toBe('John 3:16');
    expect(r.screen.hold).toBe(false);
    expect(r.status.at(-1)).toBe('Back on screen. AI can change the screen again.');
  });

  it('Escape on the logo changes nothing; B on a blank screen brings the slide back', async () => {
    const r = rig();
    await r.engine.showHit(john(16));
    r.screen.handleKey('Escape');
    await r.flush();
    const before = r.shownOnOutput.length;
    r.screen.handleKey('Escape');
    await r.flush();
    expect(r.shownOnOutput.length).toBe(before);
    r.screen.handleKey('b');
    await r.flush();
    r.screen.handleKey('b');
    await r.flush();
    expect(r.screen.slide?.title).toBe('John 3:16');
  });

  it('U two minutes after the verse went up clears to the logo and marks nothing taken down', async () => {
    const r = rig();
    await r.engine.showHit(john(16));
    r.advance(121_000);
    r.screen.handleKey('u');
    await r.flush();
    expect(r.screen.slide?.kind).toBe('logo');
    expect(r.engine.takenDown.size).toBe(0);
    expect(r.status.at(-1)).toBe('Screen cleared. Press L to bring the slide back.');
  });
});

describe('take down acts on what is on screen now', () => {
  const ROMANS = 44;
  const romans = (v: number) => hit(ROMANS, 8, v);
  const text: Slide = { kind: 'text', title: 'Welcome', body: 'Good morning', sub: '' };
  type Rig = ReturnType<typeof rig>;
  const key = async (r: Rig, k: string) => {
    r.screen.handleKey(k);
    await r.flush();
  };
  const onScreen = (r: Rig) => {
    const s = r.screen.slide;
    return s?.kind === 'verse' ? s.title : (s?.kind ?? 'nothing');
  };

  it.each([
    // [what happens after Romans 8:28 went up over John 3:16, then U: on screen, status]
    [
      'nothing',
      async () => undefined,
      'John 3:16',
      'Took down Book44 8:28. It stays off for a minute unless you show it yourself.',
    ],
    ['L', (r: Rig) => key(r, 'L'), 'logo', 'Nothing to take down: the logo is on screen.'],
    ['Escape', (r: Rig) => key(r, 'Escape'), 'logo', 'Nothing to take down: the logo is on screen.'],
    ['B', (r: Rig) => key(r, 'B'), 'blank', 'Nothing to take down: the screen is blacked out.'],
    ['a clear', (r: Rig) => r.screen.clearScreen(), 'logo', 'Nothing to take down: the logo is on screen.'],
    [
      'B and B again',
      async (r: Rig) => (await key(r, 'B'), key(r, 'B')),
      'John 3:16',
      'Took down Book44 8:28. It stays off for a minute unless you show it yourself.',
    ],
    [
      'a service slide',
      async (r: Rig) => r.screen.serial(async () => r.screen.otherSlideShown(text)),
      'logo',
      'Screen cleared. Press L to bring the slide back.',
    ],
    [
      'a verse of the service',
      (r: Rig) => r.engine.showServiceVerse(john(5)),
      'logo',
      'Screen cleared. Press L to bring the slide back.',
    ],
    [
      '→ to Romans 8:29',
      (r: Rig) => key(r, 'ArrowRight'),
      'Book44 8:28',
      'Took down Book44 8:29. It stays off for a minute unless you show it yourself.',
    ],
    [
      '→ and ← back to Romans 8:28',
      async (r: Rig) => (await key(r, 'ArrowRight'), key(r, 'ArrowLeft')),
      'Book44 8:29',
      'Took down Book44 8:28. It stays off for a minute unless you show it yourself.',
    ],
  ])('%s', async (_, between, after, status) => {
    const r = rig();
    await r.engine.showHit(john(16));
    await r.engine.showHit(romans(28));
    await between(r);
    const slide = r.screen.slide;
    const sent = r.shownOnOutput.length;
    const hold = r.screen.hold;
    await key(r, 'U');
    expect(onScreen(r)).toBe(after);
    expect(r.status.at(-1)).toBe(status);
    if (status.startsWith('Nothing')) {
      // Nothing went to the wall, the blackout or logo stays with Hold, and what it keeps comes back.
      expect([r.shownOnOutput.length, r.screen.slide, r.screen.hold]).toEqual([sent, slide, hold]);
      await key(r, slide?.kind === 'blank' ? 'B' : 'L');
      expect(onScreen(r)).toBe('Book44 8:28');
    }
    // Never a verse that was not on screen just before the one taken down.
    expect(r.shownOnOutput.filter((x) => x.kind === 'verse' && x.title === 'John 3:16')).toHaveLength(
      after === 'John 3:16' ? 2 : 1,
    );
  });

  it('→ after a take-down goes on from the verse put back, as the wall shows it', async () => {
    const r = rig();
    await r.engine.showHit(romans(28));
    await key(r, 'ArrowRight');
    await key(r, 'U');
    expect(onScreen(r)).toBe('Book44 8:28');
    await key(r, 'ArrowRight');
    expect(onScreen(r)).toBe('Book44 8:29');
    // Taken down by hand, shown by hand again: not blocked.
    expect(r.engine.takenDown.has('Book44 8:29')).toBe(true);
  });

  it('in a reading, U after → puts back the slide before; after the logo it changes nothing', async () => {
    const r = rig();
    await r.engine.showHit(john(1));
    await r.engine.showHit(hit(JOHN, 3, 2, 7));
    expect(r.engine.follow?.slides.map((x) => x.label)).toEqual(['John 3:2-3', 'John 3:4-5', 'John 3:6-7']);
    await key(r, 'ArrowRight');
    expect(onScreen(r)).toBe('John 3:4-5');
    await key(r, 'U');
    expect(onScreen(r)).toBe('John 3:2-3');
    // A second U: the reading's first slide has no record left, so it clears to the logo.
    await key(r, 'U');
    expect(onScreen(r)).toBe('logo');
    await key(r, 'U');
    expect(onScreen(r)).toBe('logo');
    expect(r.status.at(-1)).toBe('Nothing to take down: the logo is on screen.');
  });

  it('a verse shown from under a blackout comes down to the logo, not back to black', async () => {
    const r = rig();
    await r.engine.showHit(john(1));
    await key(r, 'B');
    r.engine.queueHits([john(2)], r.line());
    expect(r.screen.handleKey('Enter')).toBe(true);
    await r.flush();
    expect(onScreen(r)).toBe('John 3:2');
    await key(r, 'U');
    expect(onScreen(r)).toBe('logo');
  });
});

describe('keys', () => {
  it('H toggles Hold with its status; P reports a failure as a notice', async () => {
    const r = rig();
    r.screen.handleKey('h');
    expect(r.screen.hold).toBe(true);
    expect(r.status.at(-1)).toBe('Hold is on: detected verses wait for you.');
    r.screen.handleKey('H');
    expect(r.status.at(-1)).toBe('Hold off: verses show as they are heard.');
    r.failNext.push('projector_show');
    r.screen.handleKey('p');
    await r.flush();
    expect(r.notices).toEqual(['projector_show failed']);
    expect(r.screen.handleKey('x')).toBe(false);
  });
});

describe('the notes and recording hooks', () => {
  function hooked(voiceTakes: (text: string) => boolean) {
    const seen: string[] = [];
    const r = rig({
      liveAnswers: { 'John 3:16': [john(16)] },
      hooks: {
        voice: { ...noVoice, voiceNavigation: voiceTakes },
        notes: {
          titleAndOutline: (t) => (
            seen.push(`title ${t}`),
            t.startsWith('point') ? ['Point 1 registered: x', 'last'] : []
          ),
          keyLine: (t) => void seen.push(`key ${t}`),
          followNote: (t) => void seen.push(`follow ${t}`),
          verseShown: (label, _text, trigger) => void seen.push(`shown ${label} ${JSON.stringify(trigger)}`),
          forgetLabel: (label) => void seen.push(`forget ${label}`),
        },
        recording: {
          verseShown: (e) => void seen.push(`rec verse ${e.label}`),
          transcript: (e) => void seen.push(`rec line ${e.text}`),
        },
        recordingRuns: () => true,
      },
    });
    return { r, seen };
  }

  it('a line a voice step takes still reaches the transcript, the notes and the recording, not detection', async () => {
    const { r, seen } = hooked((t) => t === 'next verse please');
    r.engine.onFinal({ text: 'next verse please', ms: 1, seg: 1 });
    await r.flush();
    expect(seen).toEqual(['title next verse please', 'rec line next verse please', 'key next verse please']);
    expect(r.engine.lines.map((l) => l.text)).toEqual(['next verse please']);
    expect(r.calls.some((c) => c.cmd === 'lookup_live')).toBe(false);
  });

  it('the last title or point message goes on the status line', async () => {
    const { r } = hooked(() => false);
    r.engine.onFinal({ text: 'point one and more', ms: 1, seg: 1 });
    await r.flush();
    expect(r.status).toContain('last');
  });

  it('a show by hand has no trigger, a detected one its line, a follow slide a note of its own', async () => {
    const { r, seen } = hooked(() => false);
    await r.engine.showHit(john(1));
    r.engine.onFinal({ text: 'John 3:16', ms: 1, seg: 2 });
    await r.flush();
    r.engine.tick();
    await r.flush();
    await r.engine.showHit(hit(JOHN, 3, 1, 30), '');
    await r.flush();
    expect(seen.filter((s) => s.startsWith('shown') || s.startsWith('follow'))).toEqual([
      'shown John 3:1 null',
      'shown John 3:16 "John 3:16"',
      expect.stringMatching(/^follow John 3:1-\d+ — /),
    ]);
    expect(seen.filter((s) => s.startsWith('key John 3:1-'))).toEqual([]);
  });
});
