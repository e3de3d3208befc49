// The song catalog and the songbook: entries with lyrics and tracks, searched as typed, turned
// into library songs and media items. Every title and lyric comes from outside and is shown as
// text only.
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Check, Download, FolderOpen, Loader2, Music, Pause, Play, RefreshCw } from 'lucide-react';
import {
  catalogEntries,
  GET_ALL_ASK_ABOVE,
  missing,
  planGet,
  playableInPage,
  plural,
  searchEntries,
  searchIndex,
  songbookEntries,
  type CatalogEntry,
  type Have,
} from '../../lib/songs/catalog';
import { formatDuration } from '../../lib/media';
import { useStore } from '../../state/store';
import { confirmDialog } from '../dialogs';
import { notify } from '../notices';
import { useConsole, useLists } from '../context';
import { call, pickSongbook } from './api';
import { serviceSlot, useSongSources } from './slots';
import { mediaStore } from './use';

const SHOWN_AT_MOST = 300;

type Source = 'veyra' | 'songbook';

export function CatalogPanel({ source }: { source: Source }) {
  const c = useConsole();
  const [entries, setEntries] = useState<CatalogEntry[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [name, setName] = useState<string | null>(null);
  const [query, setQuery] = useState('');
  const [trackFolder, setTrackFolder] = useState('instrumental-audio');
  const [playing, setPlaying] = useState<string | null>(null);
  const player = useRef<HTMLAudioElement | null>(null);
  const items = useStore(c.store(mediaStore).state, (s) => s.items);
  const progress = useStore(c.store(mediaStore).state, (s) => s.progress);
  const folders = useLists((l) => l.mediaFolders).filter((f) => f.kind === 'audio');
  const songSources = useSongSources();

  const readSongbook = (text: string) => {
    const r = songbookEntries(text);
    setName(r.name);
    setEntries(r.entries);
    if (r.skipped > 0)
      notify.warning(
        `${plural(r.skipped, 'song')} of the songbook could not be read and ${r.skipped === 1 ? 'is' : 'are'} left out.`,
      );
  };

  const load = async (refresh: boolean) => {
    setLoading(true);
    try {
      if (source === 'veyra') setEntries(catalogEntries(await call('veyra_catalog', { refresh })));
      else readSongbook(await call('load_songbook', {}));
    } catch (e) {
      notify.error(e instanceof Error ? e.message : String(e));
      setEntries((prev) => prev ?? []);
    } finally {
      setLoading(false);
    }
  };

  useEffect(() => {
    void load(false);
    return () => player.current?.pause();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [source]);

  const openSongbook = async () => {
    try {
      const path = await pickSongbook();
      if (!path) return;
      readSongbook(await call('import_songbook', { path }));
    } catch (e) {
      notify.error(e instanceof Error ? e.message : String(e));
    }
  };

  const index = useMemo(() => searchIndex(entries ?? []), [entries]);
  const shown = useMemo(() => searchEntries(entries ?? [], query, index), [entries, query, index]);
  const trackUrls = useMemo(() => new Set(items.map((i) => i.source_url).filter((u): u is string => !!u)), [items]);
  const have = (): Have => ({
    songSources,
    trackUrls,
    progress: new Set(Object.keys(c.store(mediaStore).state.get().progress)),
  });

  const get = (list: CatalogEntry[]): number => {
    const plan = planGet(list, have());
    const hooks = serviceSlot.get().hooks;
    const added = plan.songs.length && hooks ? hooks.addSongs(plan.songs) : 0;
    for (const t of plan.tracks) {
      c.store(mediaStore).setProgress(t.key, 0);
      call('fetch_audio', { key: t.key, url: t.url, folder: trackFolder, title: t.title }).catch((e: unknown) => {
        notify.error(String(e));
        c.store(mediaStore).setProgress(t.key, null);
      });
    }
    return added;
  };

  const getAll = async () => {
    const list = missing(shown, have());
    if (list.length === 0) {
      notify.message('Everything shown is already in the library.');
      return;
    }
    if (
      list.length > GET_ALL_ASK_ABOVE &&
      !(await confirmDialog(`Get ${list.length} songs? Tracks download one at a time.`))
    )
      return;
    const n = get(list);
    notify.success(`${n} ${n === 1 ? 'song' : 'songs'} added to the song library; tracks are downloading.`);
  };

  const preview = (e: CatalogEntry) => {
    if (!e.audioUrl) return;
    const a = (player.current ??= new Audio());
    if (playing === e.key && !a.paused) {
      a.pause();
      setPlaying(null);
      return;
    }
    a.src = e.audioUrl;
    a.onended = () => setPlaying(null);
    setPlaying(e.key);
    a.play().catch((err: unknown) => {
      setPlaying(null);
      notify.error(`Could not play: ${err instanceof Error ? err.message : String(err)}`);
    });
  };

  const downloading = Object.keys(progress).filter((k) => k.startsWith('http')).length;
  const caption =
    source === 'veyra'
      ? 'VeyraMusic: the church’s music repository of songs with lyrics and backing tracks.'
      : name
        ? `${name}. Lyrics stay on this computer.`
        : 'Open a songbook file made from the church’s PDF songbook.';

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-2" data-testid={`catalog-${source}`}>
      <div className="flex gap-2">
        <input
          className="min-w-0 flex-1 rounded-md border border-border bg-background px-2 py-1.5 text-sm"
          placeholder="Search title or lyrics"
          data-testid="catalog-query"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {source === 'veyra' ? (
          <button
            title="Check VeyraMusic for new songs"
            data-testid="catalog-refresh"
            disabled={loading}
            onClick={() => void load(true)}
            className="rounded-md bg-secondary px-2 disabled:opacity-50"
          >
            <RefreshCw size={14} className={loading ? 'animate-spin' : ''} />
          </button>
        ) : (
          <button
            title="Open a songbook file (.json)"
            data-testid="songbook-open"
            onClick={() => void openSongbook()}
            className="flex items-center gap-1 rounded-md bg-secondary px-2 text-sm"
          >
            <FolderOpen size={14} /> Open
          </button>
        )}
      </div>
      <div className="flex items-center gap-2 text-xs">
        <label className="flex items-center gap-1">
          Tracks go to
          <select
            className="rounded border border-border bg-background px-1 py-0.5"
            data-testid="catalog-folder"
            value={trackFolder}
            onChange={(e) => setTrackFolder(e.target.value)}
          >
            {folders.map((f) => (
              <option key={f.id} value={f.id}>
                {f.name}
              </option>
            ))}
          </select>
        </label>
        <button
          title="Get every song shown: lyrics and tracks"
          data-testid="catalog-get-all"
          disabled={!entries || entries.length === 0}
          onClick={() => void getAll()}
          className="ml-auto flex items-center gap-1 rounded bg-secondary px-2 py-0.5 disabled:opacity-50"
        >
          <Download size={12} /> Get all {entries && entries.length > 0 ? `(${shown.length})` : ''}
        </button>
      </div>
      <p className="text-xs text-muted-foreground" data-testid="catalog-caption">
        {caption}
        {downloading > 0 && ` Downloading ${downloading} ${downloading === 1 ? 'track' : 'tracks'}…`}
      </p>
      <div className="min-h-0 flex-1 overflow-y-auto" data-testid="catalog-list">
        {entries === null || (loading && entries.length === 0) ? (
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 size={14} className="animate-spin" />{' '}
            {source === 'veyra' ? 'Getting the song list from VeyraMusic…' : 'Loading…'}
          </p>
        ) : entries.length === 0 ? (
          <p className="text-sm text-muted-foreground">
            {source === 'songbook' ? 'No songbook open yet.' : 'No songs found.'}
          </p>
        ) : shown.length === 0 ? (
          <p className="text-sm text-muted-foreground">No songs match.</p>
        ) : (
          <>
            {shown.slice(0, SHOWN_AT_MOST).map((e) => (
              <Row
                key={e.key}
                e={e}
                song={songSources.has(e.key)}
                track={!!e.audioUrl && trackUrls.has(e.audioUrl)}
                percent={e.audioUrl ? progress[e.audioUrl] : undefined}
                playing={playing === e.key}
                onPreview={() => preview(e)}
                onGet={() => void get([e])}
              />
            ))}
            {shown.length > SHOWN_AT_MOST && (
              <p className="py-2 text-xs text-muted-foreground" data-testid="catalog-more">
                Showing {SHOWN_AT_MOST} of {shown.length}. Search to narrow it down.
              </p>
            )}
          </>
        )}
      </div>
    </div>
  );
}

// A mark on a catalog row for what of it is already on this computer.
function Owned({ title, icon, text }: { title: string; icon: ReactNode; text: string }) {
  return (
    <span title={title} className="flex items-center gap-0.5 rounded bg-secondary px-1 text-[10px]">
      {icon} {text}
    </span>
  );
}

function Row(p: {
  e: CatalogEntry;
  song: boolean;
  track: boolean;
  percent: number | undefined;
  playing: boolean;
  onPreview: () => void;
  onGet: () => void;
}) {
  const { e } = p;
  const playable = !!e.audioUrl && playableInPage(e.audioUrl);
  const needs = (e.lyrics !== '' && !p.song) || (!!e.audioUrl && !p.track);
  return (
    <div
      className="flex items-center gap-2 border-b border-border py-1.5 text-sm"
      data-testid="catalog-row"
      data-key={e.key}
    >
      <button
        title={e.audioUrl && !playable ? 'Preview after downloading' : 'Preview'}
        disabled={!playable}
        onClick={p.onPreview}
        data-testid="catalog-preview"
        className="rounded p-1 text-muted-foreground hover:text-foreground disabled:opacity-40"
      >
        {p.playing ? <Pause size={14} /> : <Play size={14} />}
      </button>
      <div className="min-w-0 flex-1">
        <div className="truncate" data-testid="catalog-title">
          {e.title}
        </div>
        <div className="text-xs text-muted-foreground">
          {formatDuration(e.durationS)} {e.lyrics ? <span>lyrics ✓</span> : <span>no lyrics</span>}
          {!e.audioUrl && ' · no track'}
        </div>
      </div>
      {p.song && <Owned title="Lyrics are in the song library" icon={<Check size={10} />} text="Song" />}
      {p.track && <Owned title="Track is in the media library" icon={<Music size={10} />} text="Track" />}
      {p.percent !== undefined ? (
        <span className="flex items-center gap-1 text-xs" data-testid="catalog-progress">
          <Loader2 size={12} className="animate-spin" /> {p.percent === 0 ? 'queued' : `${Math.round(p.percent)}%`}
        </span>
      ) : (
        needs && (
          <button
            title={e.lyrics ? 'Add the lyrics to the song library and download the track' : 'Download the track'}
            data-testid="catalog-get"
            onClick={p.onGet}
            className="flex items-center gap-1 rounded bg-secondary px-2 py-0.5 text-xs"
          >
            <Download size={12} /> Get
          </button>
        )
      )}
    </div>
  );
}
