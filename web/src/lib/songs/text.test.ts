import { describe, expect, it } from 'vitest';
import { readCatalog, readPlain } from './text';
import { lyricsFromHtml } from './html';

const shape = (song: { title: string; sections: { tag: string; text: string }[]; order: string[] }) => ({
  title: song.title,
  sections: song.sections.map((s) => [s.tag, s.text]),
  order: song.order,
});

describe('plain-text reader', () => {
  it.each([
    [
      'a first line that is a label keeps the default title',
      '\n\n[Verse 1]\nAmazing grace\r\nhow sweet\r',
      { title: 'Untitled song', sections: [['V1', 'Amazing grace\nhow sweet']], order: [] },
    ],
    [
      'stanzas without labels',
      'Title\n\none\ntwo\n\n\nthree\n\n four ',
      {
        title: 'Title',
        sections: [
          ['V1', 'one\ntwo'],
          ['V2', 'three'],
          ['V3', 'four'],
        ],
        order: [],
      },
    ],
    [
      'one label keeps blank lines inside sections',
      'Title\nlead in\n\n[Chorus]\nsing\n\nagain\n\nmore',
      {
        title: 'Title',
        sections: [
          ['V1', 'lead in'],
          ['C', 'sing\n\nagain\n\nmore'],
        ],
        order: [],
      },
    ],
    [
      'a one-letter lyric line is a label',
      'Title\nI\nlove\nc\nyou',
      {
        title: 'Title',
        sections: [
          ['I', 'love'],
          ['C', 'you'],
        ],
        order: [],
      },
    ],
    [
      'two sections with one tag are both kept',
      'T\n[Chorus]\nfirst\n[Verse 1]\nv\n[Chorus]\nsecond',
      {
        title: 'T',
        sections: [
          ['C', 'first'],
          ['V1', 'v'],
          ['C', 'second'],
        ],
        order: [],
      },
    ],
    [
      'an empty label section is dropped',
      'T\n[Intro]\n\n[Verse 1]\nx',
      { title: 'T', sections: [['V1', 'x']], order: [] },
    ],
  ])('%s', (_, text, expected) => {
    expect(shape(readPlain(text))).toEqual(expected);
  });
});

describe('labelled catalog reader', () => {
  it.each([
    [
      'the same chorus twice is one section sung twice',
      'Song\nVerse 1\na\nChorus\nsing it\nVerse 2\nb\nChorus\nsing it',
      {
        title: 'Song',
        sections: [
          ['V1', 'a'],
          ['C', 'sing it'],
          ['V2', 'b'],
        ],
        order: ['V1', 'C', 'V2', 'C'],
      },
    ],
    [
      'a different second chorus is C.2',
      'Song\n[Chorus]\none\n[Chorus]\ntwo\n[Chorus]\none',
      {
        title: 'Song',
        sections: [
          ['C', 'one'],
          ['C.2', 'two'],
        ],
        order: ['C', 'C.2', 'C'],
      },
    ],
    [
      'a bare chorus label before another label repeats the last chorus',
      'Song\n[Chorus]\none\n[Chorus]\ntwo\n[Chorus]\n[Bridge]\nb',
      {
        title: 'Song',
        sections: [
          ['C', 'one'],
          ['C.2', 'two'],
          ['B', 'b'],
        ],
        order: ['C', 'C.2', 'C.2', 'B'],
      },
    ],
    [
      'a bare verse label after Verse 3 is V4',
      'S\nVerse 3\nthree\nVerse\nfour',
      {
        title: 'S',
        sections: [
          ['V3', 'three'],
          ['V4', 'four'],
        ],
        order: ['V3', 'V4'],
      },
    ],
    [
      'repeat markers of both forms',
      'S\nChorus\nc\nVerse 1\nv\nRepeat Chorus\nChorus (repeat)',
      {
        title: 'S',
        sections: [
          ['C', 'c'],
          ['V1', 'v'],
        ],
        order: ['C', 'V1', 'C', 'C'],
      },
    ],
    [
      'instrumental lines are dropped, in brackets too',
      'S\n[Verse 1]\na\n[Instrumental]\nGuitar solo\n(Interlude)\nb\n[Chorus]\nc',
      {
        title: 'S',
        sections: [
          ['V1', 'a'],
          ['V2', 'b'],
          ['C', 'c'],
        ],
        order: ['V1', 'V2', 'C'],
      },
    ],
    [
      'one-letter lines are lyrics',
      'S\nVerse 1\nI\nc\nknow',
      { title: 'S', sections: [['V1', 'I\nc\nknow']], order: ['V1'] },
    ],
    [
      'unlabelled lyrics are stanzas, a one-letter line included',
      'S\nI\nsing\n\nstill',
      {
        title: 'S',
        sections: [
          ['V1', 'I\nsing'],
          ['V2', 'still'],
        ],
        order: [],
      },
    ],
  ])('%s', (_, text, expected) => {
    expect(shape(readCatalog(text))).toEqual(expected);
  });

  it('takes a given title and keeps the first line as lyrics', () => {
    expect(shape(readCatalog('first line\n\nsecond', 'Given'))).toEqual({
      title: 'Given',
      sections: [
        ['V1', 'first line'],
        ['V2', 'second'],
      ],
      order: [],
    });
    expect(readCatalog('[Chorus]\nx').title).toBe('Untitled song');
  });
});

describe('catalog lyrics HTML', () => {
  it.each([
    ['<p>Line one<br />Line two</p><p>Next</p>', 'Line one\nLine two\n\nNext'],
    ['<p>Fish &amp; chips &amp;lt;b&amp;gt; &#8217; &#x41;</p>', 'Fish & chips &lt;b&gt; ’ A'],
    // A script's or style's content is left as plain text: shown, never run.
    ['<img src=x onerror="alert(1)">Hi<script>alert(2)</script>', 'Hialert(2)'],
    ['&lt;img src=x onerror=alert(1)&gt;', '<img src=x onerror=alert(1)>'],
    ['<a href="javascript:alert(1)">Chorus</a><style>p{}</style>', 'Chorusp{}'],
  ])('%j → %j, as text', (html, text) => {
    expect(lyricsFromHtml(html)).toBe(text);
  });

  it('reads hostile lyrics into sections whose text holds no markup', () => {
    const song = readCatalog(lyricsFromHtml('<p>Verse 1<br><img src=x onerror=alert(1)>Grace</p>'), 'T');
    expect(shape(song).sections).toEqual([['V1', 'Grace']]);
  });
});
