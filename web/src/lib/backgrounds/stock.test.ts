import { describe, expect, it } from 'vitest';
// The file the pages serve, as shipped.
import shippedText from '../../../public/backgrounds/manifest.json?raw';
import { checkStockCatalog, PHOTO_QUERY, stockFixture, stockRows, thumbOf, withSize, type StockEntry } from './stock';

const HOST = '127.0.0.1:8443';
const hosts = { picture: HOST, video: HOST };

describe('the shipped catalog', () => {
  const shipped: unknown = JSON.parse(shippedText);

  it('is well formed and says what the complete mode still lacks', () => {
    expect(checkStockCatalog(shipped)).toEqual({ ok: true, errors: [] });
    const complete = checkStockCatalog(shipped, { complete: true });
    expect(complete.ok).toBe(false);
    expect(complete.errors).toEqual([
      '40 photos needed, 0 found',
      '40 videos needed, 0 found',
      '79 "Pexels License" and 1 "CC0 1.0" needed, 0 and 0 found',
    ]);
  });
});

describe('one broken row per rule', () => {
  const [photo] = stockFixture(1, 0, HOST);
  const [video] = stockFixture(0, 1, HOST);
  const broken = (base: StockEntry, patch: Record<string, unknown>) =>
    checkStockCatalog([{ ...base, ...patch }], { hosts }).errors;

  it('passes the fixture rows as they are', () => {
    expect(checkStockCatalog(stockFixture(3, 3, HOST), { hosts }).ok).toBe(true);
  });

  it.each<[string, StockEntry, Record<string, unknown>, string]>([
    ['a key not text', photo, { creator: 5 }, 'creator must be text'],
    ['a key missing', photo, { licenseUrl: undefined }, 'licenseUrl must be text'],
    ['an unknown kind', photo, { kind: 'gif' }, 'kind must be'],
    ['a photo id on a video', video, { id: 'pexels-photo-5' }, 'id must be "pexels-video-"'],
    ['an id without digits', photo, { id: 'pexels-photo-x1' }, 'id must be "pexels-photo-"'],
    [
      'a download over http',
      photo,
      { downloadUrl: photo.downloadUrl.replace('https:', 'http:') },
      'downloadUrl must be https',
    ],
    [
      'a download on another host',
      photo,
      { downloadUrl: `https://evil.example/p.jpeg?${PHOTO_QUERY}` },
      'downloadUrl must be https',
    ],
    [
      'a video from the picture host',
      video,
      { downloadUrl: 'https://images.pexels.com/v.mp4' },
      'downloadUrl must be https',
    ],
    [
      'a photo query reordered',
      photo,
      { downloadUrl: photo.downloadUrl.replace(PHOTO_QUERY, 'w=1920&auto=compress&cs=tinysrgb&h=1080&fit=crop') },
      'query must be',
    ],
    ['a photo that is no JPEG', photo, { downloadUrl: `https://${HOST}/p.png?${PHOTO_QUERY}` }, 'must be a JPEG'],
    ['a video that is no MP4', video, { downloadUrl: `https://${HOST}/v.webm` }, 'must be an MP4'],
    ['a photo thumbnail of the wrong size', photo, { thumbUrl: withSize(photo.thumbUrl, 400, 300) }, 'w=400 and h=225'],
    ['a video still without w=400', video, { thumbUrl: `https://${HOST}/still.jpeg` }, 'still with w=400'],
    ['an unknown licence', photo, { license: 'MIT' }, 'license must be one of'],
    [
      'a licence with the wrong page',
      photo,
      { licenseUrl: 'https://creativecommons.org/publicdomain/zero/1.0/' },
      'licenseUrl of Pexels License',
    ],
    ['a creator page over http', photo, { creatorUrl: 'http://x.example/' }, 'creatorUrl must be https'],
  ])('%s', (_name, base, patch, error) => {
    const errs = broken(base, patch);
    expect(errs).toHaveLength(1);
    expect(errs[0]).toContain(error);
  });

  it('finds a repeated id and a row that is no object', () => {
    expect(checkStockCatalog([photo, photo, 3], { hosts }).errors).toEqual([
      'row 2: id pexels-photo-1001 is also row 1',
      'row 3: not an object',
    ]);
    expect(checkStockCatalog({}).errors).toEqual(['the catalog must be a JSON array']);
  });

  it('never takes fixture rows as a complete catalog', () => {
    const rows = stockFixture(40, 40, HOST);
    rows[0] = { ...rows[0], license: 'CC0 1.0', licenseUrl: 'https://creativecommons.org/publicdomain/zero/1.0/' };
    const r = checkStockCatalog(rows, { hosts, complete: true });
    expect(r.errors).toHaveLength(80);
    expect(r.errors.every((e) => e.endsWith('a test fixture row'))).toBe(true);
    const real = rows.map(({ fixture: _f, ...rest }) => rest);
    expect(checkStockCatalog(real, { hosts, complete: true })).toEqual({ ok: true, errors: [] });
  });

  it('shows only rows of text fields and a known kind and falls back to the download for a thumbnail', () => {
    expect(stockRows([photo, { ...photo, title: null }, { ...photo, kind: 'gif' }, 7])).toEqual([photo]);
    expect(stockRows('x')).toEqual([]);
    expect(thumbOf({ thumbUrl: '', downloadUrl: `https://h/p.jpeg?${PHOTO_QUERY}` })).toBe(
      'https://h/p.jpeg?auto=compress&cs=tinysrgb&w=400&h=225&fit=crop',
    );
  });
});
