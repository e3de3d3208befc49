import { describe, expect, it } from 'vitest';
import {
  catalogEntries,
  catalogSongs,
  entryToSong,
  missing,
  normalise,
  planGet,
  playableInPage,
  searchEntries,
  songbookEntries,
  type CatalogEntry,
  type Have,
} from './catalog';
import { decodeEntities, lyricsFromHtml } from './html';

describe('HTML to text', () => {
  it.each([
    // Paragraphs with line breaks: stanzas; without: one line each.
    ['<p>One<br>Two</p>\n  <p>Three<br/>Four</p>', 'One\nTwo\n\nThree\nFour'],
    ['<p>One</p>\n\n<p>Two</p>', 'One\nTwo'],
    ['<P>One</P> <P>Two</P>', 'One\nTwo'],
    ['Line<BR >two<br / >three', 'Line\ntwo\nthree'],
    // Block ends.
    ['<div>A</div><div>B</div>', 'A\n\nB'],
    ['<ul><li>a</li><li>b</li></ul><h2>Chorus</h2>x<pre>p</pre>y', 'a\n\nb\n\nChorus\n\nxp\n\ny'],
    // References decoded once.
    ['&amp;lt;b&amp;gt;', '&lt;b&gt;'],
    ['Grace&nbsp;&nbsp;', 'Grace'],
    ['a&nbsp;b &#xA0;c', 'a b  c'],
    ['&#x41;&#65;&#x1F600;', 'AA😀'],
    ['&#x110000; &#99999999999;', '&#x110000; &#99999999999;'],
    ['&RSQUO;&hellip;&ndash;&mdash;&ldquo;x&rdquo;&lsquo;', '’…–—“x”‘'],
    ['&copy; &bogus;', '&copy; &bogus;'],
    // Hostile markup ends as plain text.
    ['<img src=x onerror=alert(1)>Grace', 'Grace'],
    // A "<" that opens no tag is text, and no tag runs over one.
    ['1 < 2 <b>bold</b> <<i>x', '1 < 2 bold <x'],
    ['&lt;script&gt;alert(1)&lt;/script&gt;', '<script>alert(1)</script>'],
    // Runs of blank lines collapse to one; the whole is trimmed.
    ['\n\n<div>a</div>\n\n\n\n<div>b</div>  ', 'a\n\nb'],
  ])('%j → %j', (html, text) => {
    expect(lyricsFromHtml(html)).toBe(text);
  });

  it('keeps NUL and lone surrogates that the page names rather than refusing them', () => {
    expect(decodeEntities('&#0;')).toBe('\u0000');
    expect(decodeEntities('&#xD800;')).toBe('\ud800');
  });
});

describe('catalog rows to entries', () => {
  const row = (o: Record<string, unknown>) => ({
    id: '7',
    title: 'Amazing Grace 12',
    url: 'https://tracks.example/ag.mp3',
    duration_s: 200,
    lyrics_html: '<p>Amazing grace 12<br>how sweet</p>',
    link: 'https://veyra.example/ag',
    ...o,
  });

  it('decodes the title, drops a first line that repeats it, keeps the rest', () => {
    const [e] = catalogEntries([row({ title: ' Grace &amp; Peace 3 ', lyrics_html: '<p>GRACE &amp; PEACE<br>x</p>' })]);
    expect(e).toEqual({
      key: 'veyra:7',
      title: 'Grace & Peace 3',
      audioUrl: 'https://tracks.example/ag.mp3',
      durationS: 200,
      lyrics: 'x',
    });
  });

  it.each([
    ['Amazing Grace 12', 'Amazing grace 12\nhow sweet', 'how sweet'],
    ['Amazing Grace 12', 'Amazing grace\nhow sweet', 'how sweet'],
    ['Amazing Grace', 'Amazing grace 4\nhow sweet', 'how sweet'],
    ['Amazing Grace', 'Amazing love\nhow sweet', 'Amazing love\nhow sweet'],
  ])('title %j with first line of %j', (title, lyrics, kept) => {
    const html = lyrics.split('\n').join('<br>');
    expect(catalogEntries([row({ title, lyrics_html: `<p>${html}</p>` })])[0].lyrics).toBe(kept);
  });

  it('leaves out rows whose id, title, lyrics or link is not text, and takes the site’s numeric ids', () => {
    const rows = [
      row({ id: null }),
      row({ id: 1.5 }),
      row({ id: {} }),
      row({ title: 5 }),
      row({ lyrics_html: null }),
      row({ link: {} }),
      null,
      'x',
      row({}),
      row({ id: 42 }),
    ];
    expect(catalogEntries(rows).map((e) => e.key)).toEqual(['veyra:7', 'veyra:42']);
    expect(catalogEntries({ not: 'an array' })).toEqual([]);
  });

  it('converts a catalog to songs with their source and track, dropping songs without sections', () => {
    const songs = catalogSongs([row({}), row({ id: '8', lyrics_html: '' })]);
    expect(songs).toHaveLength(1);
    expect(songs[0]).toMatchObject({
      title: 'Amazing Grace',
      source: 'veyra:7',
      trackUrl: 'https://tracks.example/ag.mp3',
    });
    expect(songs[0].sections.map((s) => s.text)).toEqual(['how sweet']);
  });
});

describe('songbook', () => {
  it('keeps two songs of one title and leaves out and counts bad entries', () => {
    const text = JSON.stringify({
      format: 'orvane-songbook',
      name: 'Our songs',
      songs: [
        { title: 'Be Still', lyrics: '[Verse 1]\nBe still', audioUrl: '' },
        { title: 'Be Still', lyrics: 'Another' },
        'not an object',
        null,
        [1],
        { title: 3 },
        { title: 'Bad lyrics', lyrics: { html: 1 } },
        { title: 'Bad address', audioUrl: 7 },
        { title: 'With track', audioUrl: 'https://t.example/a.mp3' },
      ],
    });
    const r = songbookEntries(text);
    expect(r.name).toBe('Our songs');
    expect(r.skipped).toBe(6);
    expect(r.entries).toEqual([
      { key: 'songbook:Be Still', title: 'Be Still', lyrics: '[Verse 1]\nBe still' },
      { key: 'songbook:Be Still (2)', title: 'Be Still', lyrics: 'Another' },
      { key: 'songbook:With track', title: 'With track', lyrics: '', audioUrl: 'https://t.example/a.mp3' },
    ]);
  });

  it('reads empty text as no songbook and refuses text that is not one', () => {
    expect(songbookEntries('')).toEqual({ name: null, entries: [], skipped: 0 });
    expect(() => songbookEntries('{"songs": 3}')).toThrow('This is not a songbook file.');
    expect(() => songbookEntries('not json')).toThrow();
  });
});

describe('search', () => {
  const e = (title: string, lyrics = ''): CatalogEntry => ({ key: title, title, lyrics });
  const list = [
    e('Be Thou My Vision', 'amazing grace of old'),
    e('Amazing Grace'),
    e('Grace Alone'),
    e('Graceful amazement'),
  ];

  it.each([
    ['', ['Be Thou My Vision', 'Amazing Grace', 'Grace Alone', 'Graceful amazement']],
    ['  ,  ', ['Be Thou My Vision', 'Amazing Grace', 'Grace Alone', 'Graceful amazement']],
    ['grace amaz', ['Amazing Grace', 'Graceful amazement', 'Be Thou My Vision']],
    ['GRACE, alone!', ['Grace Alone']],
    ['old', ['Be Thou My Vision']],
    ['nothing', []],
  ])('%j', (q, titles) => {
    expect(searchEntries(list, q).map((x) => x.title)).toEqual(titles);
  });

  it('normalises to lower-case words of a-z and digits', () => {
    expect(normalise('  Lord, I Lift — Your Name 2! ')).toBe('lord i lift your name 2');
  });
});

describe('Get', () => {
  const entries: CatalogEntry[] = [
    { key: 'veyra:1', title: 'One', lyrics: 'a line', audioUrl: 'https://t/1.mp3' },
    { key: 'veyra:2', title: 'Two', lyrics: 'b line', audioUrl: 'https://t/2.mp3' },
    { key: 'veyra:3', title: 'Three', lyrics: '', audioUrl: 'https://t/3.mp3' },
    { key: 'veyra:4', title: 'Four', lyrics: 'd line' },
    { key: 'veyra:5', title: 'Five', lyrics: 'e', audioUrl: 'https://t/1.mp3' },
  ];
  const have: Have = {
    songSources: new Set(['veyra:2']),
    trackUrls: new Set(['https://t/2.mp3']),
    progress: new Set(['https://t/3.mp3']),
  };

  it('adds songs not in the library and fetches each track once, skipping those present or queued', () => {
    const plan = planGet(entries, have);
    expect(plan.songs.map((s) => s.source)).toEqual(['veyra:1', 'veyra:4', 'veyra:5']);
    expect(plan.tracks).toEqual([{ key: 'https://t/1.mp3', url: 'https://t/1.mp3', title: 'One' }]);
  });

  it('counts as missing what lacks its song or its track', () => {
    const done: Have = {
      songSources: new Set(['veyra:1', 'veyra:4']),
      trackUrls: new Set(['https://t/1.mp3', 'https://t/3.mp3']),
      progress: new Set(),
    };
    expect(missing(entries, done).map((x) => x.key)).toEqual(['veyra:2', 'veyra:5']);
  });

  it('makes a song titled without its trailing number', () => {
    expect(entryToSong({ key: 'k', title: 'Shine 12', lyrics: '[Chorus]\nShine' })).toMatchObject({
      title: 'Shine',
      source: 'k',
    });
  });

  it('plays file-sharing pages only after downloading', () => {
    expect(playableInPage('https://www.mediafire.com/file/abc/song.mp3/file')).toBe(false);
    expect(playableInPage('https://tracks.example/song.mp3')).toBe(true);
  });
});
