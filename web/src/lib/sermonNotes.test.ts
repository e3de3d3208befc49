import { describe, expect, it } from 'vitest';
import {
  addNote,
  emptyNotes,
  keyLine,
  localSummary,
  titleAndOutline,
  titleGuess,
  verseShown,
  verseWithdrawn,
  type SermonNotes,
} from './sermonNotes';

const words = (n: number, word = 'w') => Array.from({ length: n }, (_, i) => `${word}${i}`).join(' ');

describe('notes', () => {
  it('keeps 30, drops the oldest, and never repeats the last one', () => {
    const n = emptyNotes();
    for (let i = 1; i <= 31; i++) addNote(n, `note ${i}`);
    expect(n.notes).toHaveLength(30);
    expect(n.notes[0]).toBe('note 2');
    addNote(n, '  note 31 ');
    addNote(n, '');
    expect(n.notes).toHaveLength(30);
    addNote(n, 'note 30');
    expect(n.notes[29]).toBe('note 30');
  });

  it.each([
    ['13 words with a keyword are too short', `${words(12)} grace`, null],
    ['14 words with a keyword make a key line', `${words(13)} grace`, `${words(13)} grace`],
    ['the keyword inside a longer word counts', `${words(13)} across`, `${words(13)} across`],
    ['any letter case', `${words(13)} JESUS`, `${words(13)} JESUS`],
    ['no keyword, no note', words(20), null],
    ['a long line is cut to 14 words', `grace ${words(20)}`, `grace ${words(13)}…`],
  ])('%s', (_, line, note) => {
    const n = emptyNotes();
    keyLine(n, line);
    expect(n.notes).toEqual(note === null ? [] : [note]);
  });
});

describe('spoken title', () => {
  it.each([
    ['the title of my sermon is grace that holds.', 'grace that holds'],
    ['The title of my sermon is: Grace Under Pressure!', 'Grace Under Pressure'],
    ['and the title of the message is the good shepherd', 'the good shepherd'],
    ['my title: Walking by Faith', 'Walking by Faith'],
    ['the title is ok', null],
    ['the title is a b c d e f g h i j k l m n', 'a b c d e f g h i j k l'],
    ['the subtitle of the book', null],
  ])('%s', (line, title) => {
    const n = emptyNotes();
    const messages = titleAndOutline(n, line);
    expect(n.title).toBe(title);
    expect(messages).toEqual(title ? [`Sermon title set: ${title}`] : []);
  });
});

describe('spoken points', () => {
  it.each([
    ['point number two, a sentence. more words', [[2, 'a sentence']]],
    ['point thirteen is not a point', []],
    ['point 13 is not a point', []],
    ['point no. 3: stay awake', [[3, 'stay awake']]],
    ['point #4 - be kind', [[4, 'be kind']]],
    ['a checkpoint 5 of sorts', [[5, 'of sorts']]],
    [
      'point one we pray point two we give',
      [
        [1, 'we pray'],
        [2, 'we give'],
      ],
    ],
    ['point 12 last of all?', [[12, 'last of all']]],
    ['point ten, ', []],
    [`point 1 ${words(20)}`, [[1, words(12)]]],
  ])('%s', (line, points) => {
    const n = emptyNotes();
    const messages = titleAndOutline(n, line);
    expect(n.points.map((p) => [p.num, p.text])).toEqual(points);
    expect(messages).toEqual(points.map(([num, text]) => `Point ${num} registered: ${text}`));
  });

  it('a point said again replaces its text, and points stay in order', () => {
    const n = emptyNotes();
    titleAndOutline(n, 'point three trust');
    titleAndOutline(n, 'point one wait');
    titleAndOutline(n, 'point three trust him');
    expect(n.points).toEqual([
      { num: 1, text: 'wait' },
      { num: 3, text: 'trust him' },
    ]);
  });
});

describe('verses shown and withdrawn', () => {
  it('files a shown verse under the highest point; a show without a line only notes it', () => {
    const n = emptyNotes();
    verseShown(n, 'John 3:16', 'For God so loved the world', 'as John says');
    titleAndOutline(n, 'point two love');
    titleAndOutline(n, 'point one faith');
    verseShown(n, 'Romans 8:28', 'And we know', '');
    verseShown(n, 'Psalm 23:1', 'The Lord is my shepherd', null);
    expect(n.verseLog).toEqual([
      { label: 'John 3:16', line: 'as John says', pointNum: null },
      { label: 'Romans 8:28', line: '', pointNum: 2 },
    ]);
    expect(n.notes).toEqual([
      'John 3:16 — For God so loved the world',
      'Romans 8:28 — And we know',
      'Psalm 23:1 — The Lord is my shepherd',
    ]);
  });

  it('keeps 24 verse-log entries', () => {
    const n = emptyNotes();
    for (let i = 1; i <= 25; i++) verseShown(n, `John 1:${i}`, 'x', 'line');
    expect(n.verseLog).toHaveLength(24);
    expect(n.verseLog[0].label).toBe('John 1:2');
  });

  it('a withdrawn verse loses its last entry and its last note only', () => {
    const n = emptyNotes();
    verseShown(n, 'John 3:16', 'first', 'a');
    verseShown(n, 'John 3:1', 'other', 'b');
    verseShown(n, 'John 3:16', 'second', 'c');
    verseWithdrawn(n, 'John 3:16');
    expect(n.verseLog.map((v) => v.line)).toEqual(['a', 'b']);
    expect(n.notes).toEqual(['John 3:16 — first', 'John 3:1 — other']);
  });
});

describe('title guess', () => {
  const n = emptyNotes();
  it.each([
    [['hello', 'this morning we look at the prodigal son. And then'], 'this morning we look at the prodigal son'],
    [
      ['Today I want to talk about how God keeps his promises to every generation'],
      'Today I want to talk about how God keeps his…',
    ],
    [['we are looking at Ruth'], 'we are looking at Ruth'],
    [['we are going home'], 'Sermon summary'],
    [[], 'Sermon summary'],
  ])('%j', (lines, guess) => expect(titleGuess(n, lines)).toBe(guess));

  it('reads only the last 80 lines, and the spoken title wins', () => {
    const lines = ['today is the day', ...Array.from({ length: 80 }, () => 'nothing')];
    expect(titleGuess(n, lines)).toBe('Sermon summary');
    const t = emptyNotes();
    t.title = 'Grace';
    expect(titleGuess(t, ['today is the day'])).toBe('Grace');
  });
});

describe('local summary', () => {
  const shown = (entries: [string, string][]): SermonNotes => {
    const n = emptyNotes();
    for (const [label, line] of entries) verseShown(n, label, 'text', line);
    return n;
  };

  it('groups verses of one chapter: John 3:16, John 3:17, Romans 8:28 make two points', () => {
    expect(
      localSummary(
        shown([
          ['John 3:16', 'God so loved the world that he gave his only son so that'],
          ['John 3:17', 'not to condemn'],
          ['Romans 8:28', ''],
        ]),
      ),
    ).toEqual([
      { text: 'God so loved the world that he gave his only…', verses: ['John 3:16', 'John 3:17'] },
      { text: 'Romans 8:28', verses: ['Romans 8:28'] },
    ]);
  });

  it('a range joins the group of its chapter; a full group drops the entry', () => {
    const n = shown([
      ['John 3:16', 'a'],
      ['John 3:17-18', 'b'],
      ['John 3:1', 'c'],
      ['John 3:2', 'd'],
      ['John 3:3', 'e'],
      ['Acts 2:1', 'f'],
    ]);
    expect(localSummary(n)).toEqual([
      { text: 'a', verses: ['John 3:16', 'John 3:17-18', 'John 3:1', 'John 3:2'] },
      { text: 'f', verses: ['Acts 2:1'] },
    ]);
  });

  it('stops at 4 groups and reads only the last 14 entries', () => {
    const n = shown(Array.from({ length: 16 }, (_, i) => [`Book${i} 1:1`, `line ${i}`] as [string, string]));
    expect(localSummary(n).map((p) => p.text)).toEqual(['line 2', 'line 3', 'line 4', 'line 5']);
  });

  it('with spoken points, the first 4 with the verses shown under each', () => {
    const n = emptyNotes();
    titleAndOutline(n, 'point one trust');
    verseShown(n, 'Proverbs 3:5', 'Trust', 'line');
    titleAndOutline(n, 'point two wait point three pray point four give point five rest');
    verseShown(n, 'Isaiah 40:31', 'They that wait', 'line');
    expect(localSummary(n)).toEqual([
      { text: 'trust', verses: ['Proverbs 3:5'] },
      { text: 'wait', verses: [] },
      { text: 'pray', verses: [] },
      { text: 'give', verses: [] },
    ]);
  });
});
