import { describe, expect, it, vi } from 'vitest';
import {
  LEFT_OUT_NOTE,
  SYSTEM_PROMPT,
  SummaryUpdater,
  clockTime,
  finalSummary,
  readReply,
  updateDue,
  updatedText,
  userPrompt,
  type AiState,
  type SessionLine,
  type SessionVerse,
} from './aiSummary';

const verse = (t: number, label: string, text: string): SessionVerse => ({
  t,
  at: 0,
  label,
  translation: 'KJV',
  text,
});

describe('the system prompt', () => {
  it('is one fixed text that asks for the JSON shape readReply takes', () => {
    const lines = SYSTEM_PROMPT.split('\n');
    expect(lines).toHaveLength(23);
    expect(lines[lines.length - 1]).toBe(
      '{"title": "...", "big_idea": "...", "points": [{"point": "...", "detail": "...", "verses": ["John 3:16"]}]}',
    );
    for (const word of ['title', 'big_idea', 'points', 'point', 'detail', 'verses', 'JSON'])
      expect(SYSTEM_PROMPT).toContain(word);
  });
});

describe('the user prompt', () => {
  it.each([
    [0, '00:00:00'],
    [-5, '00:00:00'],
    [3725.99, '01:02:05'],
    [359999, '99:59:59'],
    [360000, '100:00:00'],
  ])('time %d reads %s', (s, text) => expect(clockTime(s)).toBe(text));

  it('lists the verses, then the transcript oldest first', () => {
    const text = userPrompt(
      [verse(65, 'John 3:16', 'For God so loved the world, that he gave his only begotten Son')],
      [
        { t: 1, text: 'good morning' },
        { t: 60, text: 'turn to John three sixteen' },
      ],
      false,
    );
    expect(text).toBe(
      [
        'Verses put on screen (time, reference, first words):',
        '00:01:05 · John 3:16 · For God so loved the world, that he gave his...',
        '',
        'Transcript so far, oldest first:',
        '[00:00:01] good morning',
        '[00:01:00] turn to John three sixteen',
      ].join('\n'),
    );
  });

  it('the final variant says the service has ended', () => {
    const text = userPrompt([], [{ t: 360000, text: 'amen and amen' }], true);
    expect(text).toBe(
      [
        'Verses put on screen (time, reference, first words):',
        '(none yet)',
        '',
        'The service has ended. Full transcript, oldest first:',
        '[100:00:00] amen and amen',
        '',
        'This is the final summary of the whole sermon.',
      ].join('\n'),
    );
  });

  it('a 20,000-word transcript keeps the newest lines within 16,000 words behind the note', () => {
    // 200 lines of 100 words: the newest 160 fit exactly; the 161st from the end passes the limit.
    const lines: SessionLine[] = Array.from({ length: 200 }, (_, i) => ({
      t: i,
      text: `line${i} ${'word '.repeat(99).trim()}`,
    }));
    const text = userPrompt([], lines, false).split('\n');
    const at = text.indexOf('Transcript so far, oldest first:');
    expect(text[at + 1]).toBe(LEFT_OUT_NOTE);
    expect(text[at + 2].startsWith('[00:00:40] line40 ')).toBe(true);
    expect(text[text.length - 1].startsWith('[00:03:19] line199 ')).toBe(true);
    expect(text.length - at - 2).toBe(160);
  });
});

describe('reading the reply', () => {
  const sent = ['John 3:16', 'Psalm 23:1', 'Romans 8:28'];
  const reply = (points: unknown, extra: Record<string, unknown> = {}) =>
    JSON.stringify({ title: 'Loved', big_idea: 'God loves', points, ...extra });

  it('reads past prose and a code fence', () => {
    const r = readReply(
      'Here it is:\n```json\n' + reply([{ point: 'God gave', detail: 'His Son', verses: ['John 3:16'] }]) + '\n```',
      sent,
    );
    expect(r).toEqual({
      ok: true,
      summary: {
        title: 'Loved',
        big_idea: 'God loves',
        points: [{ point: 'God gave', detail: 'His Son', verses: ['John 3:16'] }],
      },
    });
  });

  it('keeps 10 of 12 points and drops points without text', () => {
    const points = Array.from({ length: 12 }, (_, i) => ({ point: i === 3 ? '  ' : `p${i}`, verses: [] }));
    const r = readReply(reply(points), sent);
    expect(r.ok && r.summary.points.map((p) => p.point)).toEqual([
      'p0',
      'p1',
      'p2',
      'p4',
      'p5',
      'p6',
      'p7',
      'p8',
      'p9',
    ]);
  });

  it.each([
    [['psalms 23:1'], ['Psalm 23:1']],
    [['  JOHN   3:16 '], ['John 3:16']],
    [['John 3:17'], []],
    [['Romans 8:28', 'romans 8:28'], ['Romans 8:28']],
    [[42, null, 'John 3:16'], ['John 3:16']],
  ])('verses %j read %j', (verses, read) => {
    const r = readReply(reply([{ point: 'x', verses }]), sent);
    expect(r.ok && r.summary.points[0].verses).toEqual(read);
  });

  it('takes text fields only when they are strings, trimmed and cut', () => {
    const r = readReply(
      reply([{ point: 'p'.repeat(130), detail: 7, verses: 'John 3:16' }], {
        title: ['x'],
        big_idea: ` ${'b'.repeat(310)}`,
      }),
      sent,
    );
    expect(r.ok && r.summary).toEqual({
      title: '',
      big_idea: 'b'.repeat(300),
      points: [{ point: 'p'.repeat(120), detail: '', verses: [] }],
    });
  });

  it.each([
    ['no braces at all, only an apology from the model that goes on and on '.repeat(3)],
    ['{"title": "x", "points": "none"}'],
    ['{ not json }'],
    ['[1, 2]'],
  ])('%s is not a summary', (text) => {
    expect(readReply(text, sent)).toEqual({
      ok: false,
      error: `The AI's reply was not a summary: ${text.slice(0, 120)}`,
    });
  });
});

describe('when an update is due', () => {
  const ai = (at: number, words: number): AiState => ({ summary: null, at, words, busy: false, error: '' });
  it.each([
    ['50 new words after 60 s', ai(1_000_000, 100), 1_060_000, 150, false],
    ['50 new words after 90 s', ai(1_000_000, 100), 1_090_000, 150, true],
    ['30 new words after 10 minutes', ai(1_000_000, 100), 1_600_000, 130, false],
    ['the first attempt, 40 words in', ai(0, 0), 1_000_000, 40, true],
  ])('%s: %s', (_, state, now, words, due) => expect(updateDue(state, now, words)).toBe(due));

  it('never while a request runs', () => {
    expect(updateDue({ ...ai(0, 0), busy: true }, 1e9, 1000)).toBe(false);
  });

  it.each([
    [0, 'Updated just now · m'],
    [29_000, 'Updated just now · m'],
    [31_000, 'Updated 1 min ago · m'],
    [5 * 60_000, 'Updated 5 min ago · m'],
  ])('%d ms after: %s', (ms, text) => expect(updatedText(1000, 1000 + ms, 'm')).toBe(text));
});

describe('the updater', () => {
  const lines = [{ t: 0, text: 'one two three' }];
  const verses = [verse(0, 'John 3:16', 'For God')];
  const withPoints = JSON.stringify({ title: 'A', big_idea: '', points: [{ point: 'p', verses: ['john 3:16'] }] });
  const noPoints = JSON.stringify({ title: 'B', big_idea: '', points: [] });

  function make() {
    let now = 5000;
    const replies: ((v: string) => void)[] = [];
    const fails: ((e: unknown) => void)[] = [];
    const complete = vi.fn(
      () =>
        new Promise<string>((res, rej) => {
          replies.push(res);
          fails.push(rej);
        }),
    );
    const log = vi.fn();
    const u = new SummaryUpdater({ now: () => now, complete, log });
    return { u, complete, log, replies, fails, setNow: (n: number) => (now = n) };
  }

  it('sends one request at a time with the prompt, 4000 tokens and JSON', async () => {
    const m = make();
    const first = m.u.update({ verses, lines }, () => {});
    void m.u.update({ verses, lines }, () => {});
    expect(m.complete).toHaveBeenCalledTimes(1);
    expect(m.complete.mock.calls[0]).toEqual([
      { system: SYSTEM_PROMPT, user: userPrompt(verses, lines, false), maxTokens: 4000, json: true },
    ]);
    expect(m.u.ai.busy).toBe(true);
    m.setNow(9000);
    m.replies[0](withPoints);
    await first;
    expect(m.u.ai).toEqual({
      summary: { title: 'A', big_idea: '', points: [{ point: 'p', detail: '', verses: ['John 3:16'] }] },
      at: 9000,
      words: 3,
      busy: false,
      error: '',
    });
  });

  it('a reply without points keeps an outline that has points', async () => {
    const m = make();
    const a = m.u.update({ verses, lines }, () => {});
    m.replies[0](withPoints);
    await a;
    const b = m.u.update({ verses, lines }, () => {});
    m.replies[1](noPoints);
    await b;
    expect(m.u.ai.summary?.title).toBe('A');
  });

  it('a failure keeps the summary, is logged less "Error: ", and ends the attempt', async () => {
    const m = make();
    const a = m.u.update({ verses, lines }, () => {});
    m.replies[0](withPoints);
    await a;
    m.setNow(20_000);
    const b = m.u.update({ verses, lines }, () => {});
    m.fails[1]('Error: Could not reach http://127.0.0.1:9: refused');
    await b;
    expect(m.u.ai).toMatchObject({ busy: false, at: 20_000, error: 'Could not reach http://127.0.0.1:9: refused' });
    expect(m.u.ai.summary?.title).toBe('A');
    expect(m.log).toHaveBeenCalledWith('ai summary: Could not reach http://127.0.0.1:9: refused');
  });

  it('an answer that comes after a new recording replaced the state is dropped', async () => {
    const m = make();
    const a = m.u.update({ verses, lines }, () => {});
    m.u.reset();
    m.replies[0](withPoints);
    await a;
    expect(m.u.ai).toEqual({ summary: null, at: 0, words: 0, busy: false, error: '' });
  });

  it('nothing is asked with an empty transcript', async () => {
    const m = make();
    await m.u.update({ verses, lines: [] }, () => {});
    expect(m.complete).not.toHaveBeenCalled();
  });

  it('the final summary uses the final prompt and refuses one without points', async () => {
    const complete = vi.fn(async () => noPoints);
    await expect(finalSummary(complete, { verses, lines })).rejects.toBe('the AI found no sermon points');
    expect(complete.mock.calls[0]).toEqual([
      { system: SYSTEM_PROMPT, user: userPrompt(verses, lines, true), maxTokens: 4000, json: true },
    ]);
  });
});
