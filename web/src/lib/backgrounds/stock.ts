// The stock background catalog served with the pages ("/backgrounds/manifest.json"): its rows, the
// checks any catalog must pass before it ships, and the address rules of its thumbnails.

export interface StockEntry {
  id: string;
  kind: 'image' | 'video';
  title: string;
  creator: string;
  creatorUrl: string;
  sourceUrl: string;
  downloadUrl: string;
  license: string;
  licenseUrl: string;
  thumbUrl: string;
  // Rows made by tests; never part of a shipped catalog.
  fixture?: true;
}

const STOCK_KEYS = [
  'id',
  'kind',
  'title',
  'creator',
  'creatorUrl',
  'sourceUrl',
  'downloadUrl',
  'license',
  'licenseUrl',
  'thumbUrl',
] as const;

export const PHOTO_QUERY = 'auto=compress&cs=tinysrgb&w=1920&h=1080&fit=crop';

const LICENCES: Record<string, string> = {
  'Pexels License': 'https://www.pexels.com/license/',
  'CC0 1.0': 'https://creativecommons.org/publicdomain/zero/1.0/',
};

interface StockHosts {
  picture: string;
  video: string;
}

// The hosts the core's fetch_background accepts by default.
export const STOCK_HOSTS: StockHosts = { picture: 'images.pexels.com', video: 'videos.pexels.com' };

interface CheckOptions {
  complete?: boolean;
  hosts?: StockHosts;
}

interface CheckResult {
  ok: boolean;
  errors: string[];
}

const ID_FORM = { image: /^pexels-photo-\d+$/, video: /^pexels-video-\d+$/ } as const;

function httpsOn(address: string, host: string): URL | null {
  let u: URL;
  try {
    u = new URL(address);
  } catch {
    return null;
  }
  return u.protocol === 'https:' && u.host === host && !u.username && !u.password ? u : null;
}

function isHttps(address: string): boolean {
  try {
    return new URL(address).protocol === 'https:';
  } catch {
    return false;
  }
}

function checkRow(row: unknown, at: string, hosts: StockHosts, complete: boolean, out: string[]): void {
  if (typeof row !== 'object' || row === null || Array.isArray(row)) {
    out.push(`${at}: not an object`);
    return;
  }
  const r = row as Record<string, unknown>;
  const missing = STOCK_KEYS.filter((k) => typeof r[k] !== 'string');
  if (missing.length) {
    out.push(`${at}: ${missing.join(', ')} must be text`);
    return;
  }
  const e = r as unknown as StockEntry;
  if (complete && r.fixture !== undefined) out.push(`${at}: a test fixture row`);
  if (e.kind !== 'image' && e.kind !== 'video') {
    out.push(`${at}: kind must be "image" or "video"`);
    return;
  }
  if (!ID_FORM[e.kind].test(e.id))
    out.push(`${at}: id must be "pexels-${e.kind === 'image' ? 'photo' : 'video'}-" and digits`);
  for (const k of ['title', 'creator'] as const) if (!e[k].trim()) out.push(`${at}: ${k} is empty`);
  for (const k of ['creatorUrl', 'sourceUrl'] as const) if (!isHttps(e[k])) out.push(`${at}: ${k} must be https`);
  const before = out.length;
  const dl = httpsOn(e.downloadUrl, e.kind === 'image' ? hosts.picture : hosts.video);
  if (!dl) out.push(`${at}: downloadUrl must be https on ${e.kind === 'image' ? hosts.picture : hosts.video}`);
  else if (e.kind === 'image') {
    if (dl.search !== `?${PHOTO_QUERY}`) out.push(`${at}: downloadUrl's query must be "${PHOTO_QUERY}"`);
    if (!/\.jpe?g$/i.test(dl.pathname)) out.push(`${at}: downloadUrl must be a JPEG`);
  } else if (!/\.mp4$/i.test(dl.pathname)) out.push(`${at}: downloadUrl must be an MP4 file`);
  const th = httpsOn(e.thumbUrl, hosts.picture);
  if (!th) out.push(`${at}: thumbUrl must be https on ${hosts.picture}`);
  else if (e.kind === 'image') {
    // Compared with the download only when that is right itself: one fault, one message.
    const same = out.length > before || (dl !== null && th.pathname === dl.pathname);
    if (!same || th.searchParams.get('w') !== '400' || th.searchParams.get('h') !== '225')
      out.push(`${at}: thumbUrl must be the photo's address with w=400 and h=225`);
  } else if (th.searchParams.get('w') !== '400') out.push(`${at}: thumbUrl must be a still with w=400`);
  const page = LICENCES[e.license];
  if (!page) out.push(`${at}: license must be one of ${Object.keys(LICENCES).join(', ')}`);
  else if (e.licenseUrl !== page) out.push(`${at}: licenseUrl of ${e.license} must be ${page}`);
}

/** Whether a catalog is well formed (every row), and with `complete` also whole as it must ship. */
export function checkStockCatalog(data: unknown, o: CheckOptions = {}): CheckResult {
  const hosts = o.hosts ?? STOCK_HOSTS;
  const errors: string[] = [];
  if (!Array.isArray(data)) return { ok: false, errors: ['the catalog must be a JSON array'] };
  const ids = new Map<string, number>();
  data.forEach((row, i) => {
    checkRow(row, `row ${i + 1}`, hosts, o.complete === true, errors);
    const id = (row as { id?: unknown } | null)?.id;
    if (typeof id === 'string') {
      if (ids.has(id)) errors.push(`row ${i + 1}: id ${id} is also row ${ids.get(id)}`);
      else ids.set(id, i + 1);
    }
  });
  if (o.complete) {
    const rows = data.filter((r): r is Record<string, unknown> => typeof r === 'object' && r !== null);
    const count = (f: (r: Record<string, unknown>) => boolean) => rows.filter(f).length;
    const photos = count((r) => r.kind === 'image');
    const videos = count((r) => r.kind === 'video');
    const pexels = count((r) => r.license === 'Pexels License');
    const cc0 = count((r) => r.license === 'CC0 1.0');
    if (photos !== 40) errors.push(`40 photos needed, ${photos} found`);
    if (videos !== 40) errors.push(`40 videos needed, ${videos} found`);
    if (pexels !== 79 || cc0 !== 1)
      errors.push(`79 "Pexels License" and 1 "CC0 1.0" needed, ${pexels} and ${cc0} found`);
  }
  return { ok: errors.length === 0, errors };
}

/**
 * The rows of a served catalog the panel can show: every key text and a known kind (anything else
 * gives none). Hosts are not checked here: the core refuses a download from any other.
 */
export function stockRows(data: unknown): StockEntry[] {
  if (!Array.isArray(data)) return [];
  return data.filter(
    (r): r is StockEntry =>
      typeof r === 'object' &&
      r !== null &&
      STOCK_KEYS.every((k) => typeof (r as Record<string, unknown>)[k] === 'string') &&
      ((r as StockEntry).kind === 'image' || (r as StockEntry).kind === 'video'),
  );
}

/** The address with its w= and h= parameters set (other parameters kept). */
export function withSize(address: string, w: number, h: number): string {
  try {
    const u = new URL(address);
    u.searchParams.set('w', String(w));
    u.searchParams.set('h', String(h));
    return u.toString();
  } catch {
    return address;
  }
}

export function thumbOf(e: Pick<StockEntry, 'thumbUrl' | 'downloadUrl'>): string {
  return e.thumbUrl ? e.thumbUrl : withSize(e.downloadUrl, 400, 225);
}

/** Made-up rows for tests, marked as fixtures, on the hosts given (a loopback stock host). */
export function stockFixture(photos: number, videos: number, host: string): StockEntry[] {
  const rows: StockEntry[] = [];
  const row = (kind: 'image' | 'video', n: number): StockEntry => {
    const id = `pexels-${kind === 'image' ? 'photo' : 'video'}-${1000 + n}`;
    const path = kind === 'image' ? `/photos/${1000 + n}/${id}.jpeg` : `/video-files/${1000 + n}/${id}.mp4`;
    return {
      id,
      kind,
      title: `Fixture ${kind} ${n}`,
      creator: `Fixture creator ${n}`,
      creatorUrl: `https://${host}/creator/${n}`,
      sourceUrl: `https://${host}/${kind}/${n}`,
      downloadUrl: kind === 'image' ? `https://${host}${path}?${PHOTO_QUERY}` : `https://${host}${path}`,
      license: 'Pexels License',
      licenseUrl: LICENCES['Pexels License'],
      thumbUrl:
        kind === 'image'
          ? `https://${host}${path}?auto=compress&cs=tinysrgb&w=400&h=225&fit=crop`
          : `https://${host}/videos/${1000 + n}/still.jpeg?w=400`,
      fixture: true,
    };
  };
  for (let i = 1; i <= photos; i++) rows.push(row('image', i));
  for (let i = 1; i <= videos; i++) rows.push(row('video', i));
  return rows;
}
