import { describe, expect, it } from 'vitest';
import type { LiveSummary, SessionVerse } from './aiSummary';
import { aiDocument, copyNotes, localDocument, summarySlide, versesDocument, type DocContext } from './sermonDocs';
import { emptyNotes, titleAndOutline, verseShown } from './sermonNotes';

const ctx: DocContext = {
  clock: { dateTime: () => '13 Dec 2026, 10:30', date: () => '13/12/2026', hm: () => '10:42' },
  startedAt: 0,
  speechModel: 'base.en',
  audioFile: 'audio.m4a',
};
const header = '13 Dec 2026, 10:30 · speech model: base.en';
const v: SessionVerse = { t: 5, at: 0, label: 'John 3:16', translation: 'KJV', text: 'For God so loved' };
const ai: LiveSummary = {
  title: 'Loved',
  big_idea: 'God gives.',
  points: [
    { point: 'God loves', detail: 'Shown in the cross.', verses: ['John 3:16', 'Romans 5:8'] },
    { point: 'Believe', detail: '', verses: [] },
  ],
};

describe('the documents', () => {
  it('the AI summary document', () => {
    expect(aiDocument(ai, ctx, 'glm')).toBe(
      [
        '# Loved',
        '',
        `${header} · summary by glm`,
        '',
        'God gives.',
        '',
        '## Points',
        '',
        '1. **God loves** Shown in the cross.',
        '   Verses: John 3:16, Romans 5:8',
        '2. **Believe**',
        '',
        'Files in this folder: audio.m4a (the recording), transcript.txt (the full raw transcript with times), summary.md (this file), verses.md (only the verses shown).',
        '',
      ].join('\n'),
    );
  });

  it('without a title or points the header heads it and says so; the WAV is named without the converter', () => {
    const doc = aiDocument({ title: '', big_idea: '', points: [] }, { ...ctx, audioFile: 'audio.wav' }, 'AI');
    expect(doc.split('\n').slice(0, 5)).toEqual([
      `# ${header}`,
      '',
      `${header} · summary by AI`,
      '',
      'No sermon points were found.',
    ]);
    expect(doc).toContain('Files in this folder: audio.wav (the recording)');
  });

  it('the local document: outline, verses, key lines; titled by the date without a title', () => {
    const n = emptyNotes();
    titleAndOutline(n, 'point one trust');
    verseShown(n, 'John 3:16', 'For God so loved', 'line');
    expect(localDocument(n, [], [v], ctx)).toBe(
      [
        '# Service 13/12/2026',
        '',
        header,
        '',
        '## Outline',
        '',
        '1. trust',
        '',
        '## Verses shown',
        '',
        '- 10:42 · **John 3:16** (KJV) For God so loved',
        '',
        '## Key lines',
        '',
        '- John 3:16 — For God so loved',
        '',
        'Files in this folder: audio.m4a (the recording), transcript.txt (raw transcript with times), summary.md (this file).',
        '',
      ].join('\n'),
    );
    expect(localDocument(emptyNotes(), ['today we meet Jonah'], [], ctx).split('\n')[0]).toBe('# today we meet Jonah');
  });

  it('the verses document', () => {
    expect(versesDocument([], ctx)).toBe(['# Verses shown', '', header, '', 'None.', ''].join('\n'));
  });
});

describe('Copy notes', () => {
  it('with an AI outline: its document less the files line', () => {
    const out = copyNotes(emptyNotes(), ai, ctx, 'glm');
    expect(out.status).toBe('AI summary copied to clipboard.');
    expect(out.text.endsWith('   Verses: John 3:16, Romans 5:8\n2. **Believe**\n\n')).toBe(true);
    expect(out.text).not.toContain('Files in this folder');
  });

  it('else the title, the outline with its verses, and the numbered notes', () => {
    const n = emptyNotes();
    titleAndOutline(n, 'the title is Grace Alone');
    titleAndOutline(n, 'point one trust');
    verseShown(n, 'John 3:16', 'For God so loved', 'line');
    verseShown(n, 'John 3:17', 'For God sent', 'line');
    titleAndOutline(n, 'point two rest');
    expect(copyNotes(n, { ...ai, points: [] }, ctx, 'glm')).toEqual({
      text: [
        'Title: Grace Alone',
        '',
        'Outline',
        '1. trust',
        '   John 3:16 · John 3:17',
        '2. rest',
        '',
        '1. John 3:16 — For God so loved',
        '2. John 3:17 — For God sent',
      ].join('\n'),
      status: 'Notes and outline copied to clipboard.',
    });
  });
});

describe('the summary slide', () => {
  it('takes the AI outline (4 points, 4 verses) with its title', () => {
    const many: LiveSummary = {
      title: 'T',
      big_idea: '',
      points: Array.from({ length: 6 }, (_, i) => ({ point: `p${i}`, detail: 'd', verses: ['a', 'b', 'c', 'd', 'e'] })),
    };
    const s = summarySlide(emptyNotes(), many, []);
    expect(s?.title).toBe('T');
    expect(s?.sub).toBe('live');
    const body = JSON.parse(s?.body ?? '{}');
    expect(body.points).toHaveLength(4);
    expect(body.points[0]).toEqual({ text: 'p0', verses: ['a', 'b', 'c', 'd'] });
  });

  it('falls back to the local outline and the title guess, and to nothing', () => {
    const n = emptyNotes();
    verseShown(n, 'John 3:16', 'x', 'as it says');
    const s = summarySlide(n, null, ['this morning we look at love']);
    expect(s).toEqual({
      kind: 'summary',
      title: 'this morning we look at love',
      body: JSON.stringify({ points: [{ text: 'as it says', verses: ['John 3:16'] }] }),
      sub: 'live',
    });
    expect(summarySlide(emptyNotes(), null, [])).toBeNull();
  });
});
