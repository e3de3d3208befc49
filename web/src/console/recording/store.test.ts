import { describe, expect, it, vi } from 'vitest';
import type { LastSession, SessionContents, VerseHit } from '../../bridge';
import { SYSTEM_PROMPT } from '../../lib/aiSummary';
import { SermonStore } from '../notes';
import type { TranscriptLine } from '../live';
import { RecordingFlow, type FlowDeps } from './store';

const H = 3600_000;

interface Pending {
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

// A core that answers at once, or holds a command's answer until the test gives it.
function rig(o: { last?: LastSession | null; contents?: SessionContents; enabled?: boolean; renders?: boolean } = {}) {
  let now = 1_700_000_000_000;
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const held = new Map<string, Pending>();
  const hold = new Set<string>();
  const answers: Record<string, unknown> = {
    last_session: o.last ?? null,
    read_session: o.contents ?? { transcript: [], slides: [], verses: [], audio_s: 0 },
    start_listening: 'started',
    stop_listening: '/data/sessions/2023-11-14_22-13',
    llm_settings: {
      enabled: o.enabled ?? false,
      protocol: 'openai',
      base_url: 'http://127.0.0.1:1',
      model: 'm',
      has_key: false,
    },
    media_tools: { ffmpeg: true },
    llm_complete: JSON.stringify({ title: 'Final', big_idea: '', points: [{ point: 'p', verses: [] }] }),
  };
  const call = vi.fn((cmd: string, args: Record<string, unknown>) => {
    calls.push({ cmd, args });
    if (hold.has(cmd)) {
      hold.delete(cmd);
      return new Promise((resolve, reject) => held.set(cmd, { resolve, reject }));
    }
    const a = answers[cmd];
    return a instanceof Error ? Promise.reject(a.message) : Promise.resolve(a ?? null);
  });
  const sermon = new SermonStore({
    now: () => now,
    complete: (req) => call('llm_complete', req as unknown as Record<string, unknown>) as Promise<string>,
    log: () => undefined,
    // With renders, every change is handed on at once (as the page's coalesced re-render would).
    timer: o.renders ? (fn) => fn() : () => undefined,
  });
  let lines: TranscriptLine[] = [];
  let raw: string[] = [];
  const shown: [VerseHit, string | null][] = [];
  const status: string[] = [];
  const notices: { kind: string; text: string; action?: string; sticky?: boolean }[] = [];
  const logs: string[] = [];
  const listening: string[] = [];
  const checks: { fn: () => void; ms: number }[] = [];
  const deps: FlowDeps = {
    call: call as unknown as FlowDeps['call'],
    now: () => now,
    sermon,
    live: {
      verse: () => null,
      shown: () => [],
      lines: () => lines,
      setLines: (l) => (lines = l),
      raw: () => raw,
      setRaw: (r) => (raw = r),
      showWhenFound: async (answer, trigger) => {
        const h = await answer;
        if (h) shown.push([h, trigger]);
        return !!h;
      },
      translation: () => 'kjv',
      translationName: (t) => (t === 'KJV' ? 'King James Version' : t),
      showSlide: async () => undefined,
    },
    model: () => 'base.en',
    device: () => null,
    setStatus: (s) => status.push(s),
    notices: {
      success: (text, action) => void notices.push({ kind: 'success', text, action: action?.label }),
      warning: (text, action, sticky) => void notices.push({ kind: 'warning', text, action: action?.label, sticky }),
      error: (text) => void notices.push({ kind: 'error', text }),
    },
    log: (level, m) => void logs.push(`${level} ${m}`),
    listeningStarted: () => void listening.push('on'),
    listeningAnswered: () => void listening.push('answered'),
    listeningStopped: () => void listening.push('off'),
    clipboard: async () => undefined,
    interval: (fn, ms) => {
      checks.push({ fn, ms });
      return () => undefined;
    },
  };
  const flow = new RecordingFlow(deps);
  const handlers: Record<string, (x: string) => void> = {};
  flow.start({
    sessionDir: (h) => ((handlers.dir = h), () => {}),
    idleStop: (h) => ((handlers.idle = h), () => {}),
    finalLine: (h) => ((handlers.final = h), () => {}),
  });
  const settle = async () => {
    for (let i = 0; i < 30; i++) await Promise.resolve();
  };
  // A final line as the engine hands it on (its processed and raw histories, the hooks).
  const say = (text: string) => {
    handlers.final(text);
    lines.push({ text, labels: [] });
    raw.push(text);
    sermon.notesHooks.titleAndOutline(text);
    if (flow.runs()) sermon.recordingHooks.transcript({ at: now, text });
  };
  return {
    flow,
    sermon,
    calls,
    held,
    hold,
    answers,
    status,
    notices,
    logs,
    listening,
    handlers,
    settle,
    say,
    lines: () => lines,
    raw: () => raw,
    shownHits: shown,
    advance: (ms: number) => (now += ms),
    now: () => now,
    check: () => checks.forEach((c) => c.fn()),
    checkEvery: () => checks.map((c) => c.ms),
    count: (cmd: string) => calls.filter((c) => c.cmd === cmd).length,
    args: (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
  };
}

async function recordingWithTitle(r: ReturnType<typeof rig>) {
  await r.flow.toggle();
  r.say('the title of my sermon is Grace Alone');
  expect(r.sermon.notes.title).toBe('Grace Alone');
  await r.flow.stop();
  await r.settle();
}

describe('starting', () => {
  it('a failed start leaves the notes of the service before as they were', async () => {
    const r = rig();
    await recordingWithTitle(r);
    r.answers.start_listening = new Error('Model not downloaded yet. Click Load model first.');
    await r.flow.toggle();
    expect(r.flow.phase).toBe('idle');
    expect(r.status.at(-1)).toBe('Model not downloaded yet. Click Load model first.');
    expect(r.sermon.notes.title).toBe('Grace Alone');
    expect(r.sermon.lines.map((l) => l.text)).toEqual(['the title of my sermon is Grace Alone']);
    expect(r.lines().map((l) => l.text)).toEqual(['the title of my sermon is Grace Alone']);
    expect(r.listening.at(-1)).toBe('off');
  });

  it('"already" (the core still listening after a reload) keeps the running service\'s notes and transcript', async () => {
    const r = rig();
    await recordingWithTitle(r);
    r.answers.start_listening = 'already';
    r.hold.add('start_listening');
    const started = r.flow.toggle();
    await r.settle();
    r.say('point one keep going');
    r.held.get('start_listening')?.resolve('already');
    await started;
    expect(r.status.at(-1)).toBe('Already listening.');
    expect(r.sermon.notes.title).toBe('Grace Alone');
    expect(r.sermon.notes.points).toEqual([{ num: 1, text: 'keep going' }]);
    expect(r.lines()).toHaveLength(2);
  });

  it('a new recording starts afresh once answered, keeping what was heard while it started', async () => {
    const r = rig();
    await recordingWithTitle(r);
    r.hold.add('start_listening');
    const started = r.flow.toggle();
    await r.settle();
    // Until the core answers, nothing of the service before is touched.
    expect(r.sermon.notes.title).toBe('Grace Alone');
    r.say('point one the new service');
    // The core names the folder before it answers.
    r.handlers.dir('/data/sessions/x');
    r.held.get('start_listening')?.resolve('started');
    await started;
    expect(r.sermon.notes.title).toBeNull();
    expect(r.sermon.notes.points).toEqual([{ num: 1, text: 'the new service' }]);
    expect(r.sermon.lines.map((l) => l.text)).toEqual(['point one the new service']);
    expect(r.lines().map((l) => l.text)).toEqual(['point one the new service']);
    expect(r.raw()).toEqual(['point one the new service']);
    expect(r.status.at(-1)).toBe('Listening · recording a new service.');
    expect(r.flow.record.get()).toMatchObject({
      dir: '/data/sessions/x',
      name: expect.stringMatching(/^\d{4}-\d\d-\d\d_\d\d-\d\d$/),
    });
  });

  it('Listen pressed again while starting does nothing', async () => {
    const r = rig();
    r.hold.add('start_listening');
    const first = r.flow.toggle();
    await r.settle();
    await r.flow.toggle();
    await r.flow.sermonItem();
    expect(r.count('start_listening')).toBe(1);
    r.held.get('start_listening')?.resolve('started');
    await first;
    expect(r.flow.phase).toBe('recording');
    expect(r.args('start_listening')[0]).toMatchObject({ model: 'base.en', device: null, continueSession: null });
  });
});

describe('continuing', () => {
  const last: LastSession = {
    dir: '/data/sessions/2023-11-14_10-00',
    name: '2023-11-14_10-00',
    age_s: 600,
    audio_s: 1200,
  };
  const contents: SessionContents = {
    transcript: [
      { t: 10, text: 'the title of my sermon is Living Hope' },
      { t: 20, text: 'point one hope is alive' },
      { t: 30, text: 'turn with me to first Peter' },
    ],
    slides: [
      { t: 35, kind: 'verse', title: '1 Peter 1:3', body: 'Blessed be the God', sub: 'KJV' },
      { t: 36, kind: 'text', title: 'Welcome', body: '', sub: '' },
    ],
    verses: [{ t: 35, label: '1 Peter 1:3', translation: 'King James Version', text: 'Blessed be the God' }],
    audio_s: 1200,
  };

  it("asks, then continues the folder with its earlier notes and the core's times", async () => {
    const r = rig({ last, contents });
    await r.flow.toggle();
    expect(r.flow.view.get()).toEqual({ phase: 'asking', offer: last });
    await r.flow.continueOffered();
    expect(r.args('read_session')).toEqual([{ dir: last.dir }]);
    expect(r.args('start_listening')[0]).toMatchObject({ continueSession: last.dir });
    expect(r.status.at(-1)).toBe('Listening · continuing the same service recording.');
    expect(r.sermon.notes.title).toBe('Living Hope');
    expect(r.sermon.notes.points).toEqual([{ num: 1, text: 'hope is alive' }]);
    expect(r.sermon.notes.verseLog).toEqual([
      { label: '1 Peter 1:3', line: 'turn with me to first Peter', pointNum: 1 },
    ]);
    expect(r.sermon.verses.map((v) => [v.t, v.label])).toEqual([[35, '1 Peter 1:3']]);
    r.advance(30_000);
    r.say('point two hope holds');
    expect(r.sermon.lines.at(-1)).toEqual({ t: 1230, text: 'point two hope holds' });
    expect(r.sermon.lines).toHaveLength(4);
  });

  it('continuing the recording the core still runs after a reload reads its earlier part', async () => {
    const r = rig({ last: { ...last, age_s: 0 }, contents });
    r.answers.start_listening = 'already';
    await r.flow.toggle();
    await r.flow.continueOffered();
    expect(r.status.at(-1)).toBe('Already listening.');
    expect(r.sermon.notes.title).toBe('Living Hope');
    expect(r.flow.record.get()?.dir).toBe(last.dir);
  });

  it('closing the question starts nothing; a new service ignores the folder', async () => {
    const r = rig({ last, contents });
    await r.flow.toggle();
    r.flow.closeDialog();
    expect(r.flow.phase).toBe('idle');
    expect(r.count('start_listening')).toBe(0);
    await r.flow.toggle();
    await r.flow.startNewOffered();
    expect(r.args('start_listening')[0]).toMatchObject({ continueSession: null });
    expect(r.count('read_session')).toBe(0);
  });

  it.each([
    ['5 h after this console started it, the item continues without asking', 5 * H, 0, true],
    ['7 h after, the item acts as Listen', 7 * H, 1, false],
  ])('%s', async (_, after, asked, continued) => {
    const r = rig();
    await r.flow.toggle();
    r.handlers.dir('/data/sessions/mine');
    await r.flow.stop();
    await r.settle();
    r.calls.length = 0;
    r.advance(after);
    await r.flow.sermonItem();
    expect(r.count('last_session')).toBe(asked);
    expect(r.args('start_listening')[0]).toMatchObject({ continueSession: continued ? '/data/sessions/mine' : null });
  });

  it('a sermon item never stops a recording', async () => {
    const r = rig();
    await r.flow.toggle();
    await r.flow.sermonItem();
    expect(r.flow.phase).toBe('recording');
    expect(r.count('stop_listening')).toBe(0);
  });
});

describe('the live summary while recording', () => {
  it('the 5 s check asks once enough words came, one request at a time, and only while recording', async () => {
    const r = rig({ enabled: true });
    await r.settle();
    expect(r.checkEvery()).toEqual([5000]);
    r.check();
    expect(r.count('llm_complete')).toBe(0);
    await r.flow.toggle();
    r.say('point one ' + 'word '.repeat(30));
    r.check();
    expect(r.count('llm_complete')).toBe(0);
    r.say('word '.repeat(10));
    r.hold.add('llm_complete');
    r.check();
    r.check();
    expect(r.count('llm_complete')).toBe(1);
    expect(r.args('llm_complete')[0]).toMatchObject({ maxTokens: 4000, json: true });
    r.held.get('llm_complete')?.resolve(JSON.stringify({ title: 'T', big_idea: '', points: [{ point: 'p' }] }));
    await r.settle();
    expect(r.sermon.ai).toMatchObject({ busy: false, error: '', words: 42 });
    r.say('word '.repeat(50));
    r.advance(89_000);
    r.check();
    expect(r.count('llm_complete')).toBe(1);
    r.advance(1_000);
    r.check();
    expect(r.count('llm_complete')).toBe(2);
  });
});

describe("the summary's verse buttons", () => {
  it('a verse not shown before is looked up without moving the live context, and shown with an empty line', async () => {
    const r = rig();
    const hit = { label: 'Romans 8:28', text: 'And we know', reference: null, translation: 'KJV' };
    r.answers.lookup_live = [hit];
    await r.flow.showSummaryVerse('Romans 8:28');
    expect(r.args('lookup_live')).toEqual([{ input: 'Romans 8:28', translation: 'kjv', commit: false }]);
    expect(r.shownHits).toEqual([[hit, '']]);
  });
});

describe('stopping', () => {
  it('without a folder only the status line changes', async () => {
    const r = rig();
    r.answers.stop_listening = null;
    await r.flow.toggle();
    await r.flow.stop();
    expect(r.status.at(-1)).toBe('Stopped.');
    expect(r.count('save_session_file')).toBe(0);
    expect(r.notices).toEqual([]);
  });

  it('with a folder: the local summary to the core, verses.md, and the notice with Open folder', async () => {
    const r = rig();
    await r.flow.toggle();
    r.say('the title of my sermon is Grace Alone');
    await r.flow.stop();
    await r.settle();
    expect(String(r.args('stop_listening')[0].summary)).toMatch(/^# Grace Alone\n/);
    expect(r.args('save_session_file')).toEqual([
      {
        dir: '/data/sessions/2023-11-14_22-13',
        name: 'verses.md',
        content: expect.stringMatching(/^# Verses shown\n/),
      },
    ]);
    expect(r.status.at(-1)).toBe('Stopped. Saved the recording, transcript and summary.');
    expect(r.notices).toEqual([
      { kind: 'success', text: 'Session saved: audio, transcript and summary', action: 'Open folder' },
    ]);
    expect(r.count('llm_complete')).toBe(0);
  });

  it('idle-stop logs, stops with its reason, and warns until dismissed', async () => {
    const r = rig();
    await r.flow.toggle();
    r.handlers.idle('No one has spoken for 5 minutes.');
    await r.settle();
    expect(r.logs).toContain('info listen: idle stop: No one has spoken for 5 minutes.');
    expect(r.notices).toEqual([
      {
        kind: 'warning',
        text: 'No one has spoken for 5 minutes. Stopped listening to save Deepgram charges. Press Listen to continue the same service.',
        action: 'Open folder',
        sticky: true,
      },
    ]);
  });

  it('with the AI on, the final summary is asked for on what was heard up to the stop and saved', async () => {
    const r = rig({ enabled: true });
    await r.settle();
    await r.flow.toggle();
    r.say('point one hope');
    await r.flow.stop();
    r.say('heard after the stop');
    await r.settle();
    const req = r.args('llm_complete')[0];
    expect(req.system).toBe(SYSTEM_PROMPT);
    expect(String(req.user)).toContain('The service has ended.');
    expect(String(req.user)).not.toContain('heard after the stop');
    expect(r.args('save_session_file').map((a) => a.name)).toEqual(['verses.md', 'summary.md']);
    expect(String(r.args('save_session_file')[1].content)).toMatch(/^# Final\n/);
    expect(r.notices.at(-1)).toEqual({
      kind: 'success',
      text: 'AI summary saved with the recording',
      action: undefined,
    });
  });

  it('a final summary without points is an error notice; summary.md stays as the stop wrote it', async () => {
    const r = rig({ enabled: true });
    r.answers.llm_complete = JSON.stringify({ title: 'x', big_idea: '', points: [] });
    await r.settle();
    await r.flow.toggle();
    r.say('point one hope');
    await r.flow.stop();
    await r.settle();
    expect(r.args('save_session_file').map((a) => a.name)).toEqual(['verses.md']);
    expect(r.logs).toContain('error final ai summary: the AI found no sermon points');
    expect(r.notices.at(-1)).toEqual({
      kind: 'error',
      text: 'The final AI summary failed; summary.md has the last live one. the AI found no sermon points',
    });
  });
});

describe('the records of a recording whose program was killed', () => {
  const dir = '/data/sessions/2023-11-14_10-00';
  const killed: SessionContents = {
    transcript: [
      { t: 10, text: 'turn with me to John three sixteen' },
      { t: 300, text: 'and Romans eight twenty eight' },
    ],
    // The wall: John 3:16, a reading followed in steps, Romans, then John put back by a take-down.
    slides: [
      { t: 12, kind: 'verse', title: 'John 3:16', body: 'For God so loved the world', sub: 'KJV' },
      { t: 100, kind: 'verse', title: 'Psalm 23:1–2', body: 'The LORD is my shepherd', sub: 'KJV' },
      { t: 130, kind: 'verse', title: 'Psalm 23:3–4', body: 'He restoreth my soul', sub: 'KJV' },
      { t: 302, kind: 'verse', title: 'Romans 8:28', body: 'And we know', sub: 'KJV' },
      { t: 310, kind: 'verse', title: 'John 3:16', body: 'For God so loved the world', sub: 'KJV' },
    ],
    verses: [
      { t: 12, label: 'John 3:16', translation: 'King James Version', text: 'For God so loved the world' },
      { t: 302, label: 'Romans 8:28', translation: 'King James Version', text: 'And we know' },
    ],
    audio_s: 556.2,
  };
  const listed = (content: unknown) =>
    String(content)
      .split('\n')
      .filter((l) => l.startsWith('- '))
      .map((l) => l.replace(/^- [^·]+· /, ''));
  const versesSaved = (r: ReturnType<typeof rig>) => r.args('save_session_file').filter((a) => a.name === 'verses.md');

  it('continued and stopped, verses.md lists the verses shown, not every verse slide, each translation named once', async () => {
    const r = rig({ last: { dir, name: '2023-11-14_10-00', age_s: 120, audio_s: 556.2 }, contents: killed });
    await r.flow.toggle();
    await r.flow.continueOffered();
    r.advance(5_000);
    r.sermon.recordingHooks.verseShown({
      at: r.now(),
      label: 'John 3:17',
      translation: 'King James Version',
      text: 'For God sent not',
    });
    await r.flow.stop();
    await r.settle();
    const saved = versesSaved(r).at(-1);
    expect(saved?.dir).toBe('/data/sessions/2023-11-14_22-13');
    expect(listed(saved?.content)).toEqual([
      '**John 3:16** (King James Version) For God so loved the world',
      '**Romans 8:28** (King James Version) And we know',
      '**John 3:17** (King James Version) For God sent not',
    ]);
  });

  it('while recording, verses.md follows the verses shown, one write at a time, so a kill leaves it true', async () => {
    const r = rig({ renders: true });
    await r.flow.toggle();
    await r.settle();
    expect(versesSaved(r)).toEqual([]);
    r.handlers.dir(dir);
    await r.settle();
    expect(versesSaved(r)).toEqual([]);
    r.hold.add('save_session_file');
    const shown = (label: string) =>
      r.sermon.recordingHooks.verseShown({ at: r.now(), label, translation: 'King James Version', text: label });
    shown('John 3:16');
    shown('John 3:17');
    await r.settle();
    expect(versesSaved(r).map((a) => listed(a.content).length)).toEqual([1]);
    r.held.get('save_session_file')?.resolve(null);
    await r.settle();
    expect(versesSaved(r).map((a) => [a.dir, listed(a.content).length])).toEqual([
      [dir, 1],
      [dir, 2],
    ]);
    await r.flow.stop();
    await r.settle();
    shown('John 3:18');
    await r.settle();
    // The stop's own save is the last; nothing is written after it.
    expect(versesSaved(r).map((a) => listed(a.content).length)).toEqual([1, 2, 2]);
  });

  it('a console that comes up while the core records goes on with that recording, its notes read back', async () => {
    const r = rig({ contents: killed });
    await r.flow.resume(dir);
    expect(r.flow.phase).toBe('recording');
    expect(r.listening).toEqual(['on', 'answered']);
    expect(r.status.at(-1)).toBe('Listening · the recording goes on.');
    expect(r.args('read_session')).toEqual([{ dir }]);
    expect(r.count('start_listening')).toBe(0);
    expect(r.flow.record.get()).toEqual({ dir, name: '2023-11-14_10-00', startedAt: r.now() - 556_200 });
    expect(r.sermon.verses.map((v) => v.label)).toEqual(['John 3:16', 'Romans 8:28']);
    r.advance(10_000);
    r.say('point one love never fails');
    expect(r.sermon.lines.at(-1)?.text).toBe('point one love never fails');
    expect(r.sermon.lines.at(-1)?.t).toBeCloseTo(566.2, 6);
    await r.flow.stop();
    expect(r.count('stop_listening')).toBe(1);
    expect(versesSaved(r).at(-1)?.dir).toBe('/data/sessions/2023-11-14_22-13');
  });
});
