// The video service's search: results with their thumbnails, a folder each, and Get.
import { useState } from 'react';
import { Download, Loader2, Search } from 'lucide-react';
import type { Folder, YtResult } from '../../bridge';
import { formatDuration, resultFolder } from '../../lib/media';
import { useStore } from '../../state/store';
import { notify } from '../notices';
import { useConsole, useLists } from '../context';
import { call } from './api';
import type { PreviewTarget } from './PreviewPlayer';
import { mediaStore } from './use';

const RIGHTS_NOTE =
  "Download only what your church has the right to use: your own uploads, Creative Commons videos, or music covered by your licences (for example CCLI streaming or video licences). YouTube's terms limit downloading.";

function subOf(r: YtResult): string {
  return `${r.channel} · ${formatDuration(r.duration_s)}`;
}

// Starts a download guarded by its progress entry (a second press starts nothing).
export function getVideo(c: ReturnType<typeof useConsole>, r: YtResult, folder: string): void {
  const media = c.store(mediaStore);
  if (r.id in media.state.get().progress) return;
  media.setProgress(r.id, 0);
  call('youtube_download', { videoId: r.id, folder, title: r.title, channel: r.channel }).catch((e: unknown) => {
    notify.error(String(e));
    media.setProgress(r.id, null);
  });
}

export function SearchPanel(p: {
  chosenFolder: string;
  results: YtResult[];
  setResults: (r: YtResult[]) => void;
  folders: Record<string, string>;
  setFolder: (id: string, folder: string) => void;
  preview: (t: PreviewTarget) => void;
}) {
  const c = useConsole();
  const [query, setQuery] = useState('');
  const [running, setRunning] = useState(false);
  const ffmpeg = useStore(c.store(mediaStore).state, (s) => s.ffmpeg);
  const progress = useStore(c.store(mediaStore).state, (s) => s.progress);
  const allFolders = useLists((l) => l.mediaFolders);

  const search = async () => {
    const q = query.trim();
    if (!q || running) return;
    setRunning(true);
    try {
      p.setResults(await call('youtube_search', { query: q }));
    } catch (e) {
      notify.error(`YouTube search failed: ${String(e)}`);
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3" data-testid="youtube-panel">
      <form
        className="flex gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          void search();
        }}
      >
        <input
          className="min-w-0 flex-1 rounded-md border border-border bg-background px-2 py-1.5 text-sm"
          placeholder="Search, e.g. soaking piano instrumental"
          data-testid="youtube-query"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <button
          type="submit"
          data-testid="youtube-search"
          disabled={running || !query.trim()}
          className="flex items-center gap-1 rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground disabled:opacity-50"
        >
          {running ? <Loader2 size={14} className="animate-spin" /> : <Search size={14} />} Search
        </button>
      </form>
      <p className="text-xs text-muted-foreground" data-testid="youtube-note">
        {RIGHTS_NOTE}
        {!ffmpeg && ' Without ffmpeg installed, videos download at standard quality.'}
      </p>
      <div className="min-h-0 flex-1 space-y-2 overflow-y-auto">
        {p.results.length === 0 && !running && <p className="text-sm text-muted-foreground">Results appear here.</p>}
        {p.results.map((r) => (
          <Result
            key={r.id}
            r={r}
            folder={resultFolder(p.folders[r.id], p.chosenFolder)}
            folders={allFolders}
            setFolder={(f) => p.setFolder(r.id, f)}
            percent={progress[r.id]}
            onGet={(f) => getVideo(c, r, f)}
            onPreview={() => p.preview({ kind: 'youtube', id: r.id, title: r.title, sub: subOf(r) })}
          />
        ))}
      </div>
    </div>
  );
}

function Result(p: {
  r: YtResult;
  folder: string;
  folders: Folder[];
  setFolder: (f: string) => void;
  percent: number | undefined;
  onGet: (folder: string) => void;
  onPreview: () => void;
}) {
  const { r } = p;
  return (
    <div className="flex gap-2 rounded-md border border-border p-2" data-testid={`youtube-result-${r.id}`}>
      <button
        title="Preview"
        onClick={p.onPreview}
        className="w-28 shrink-0 overflow-hidden rounded"
        data-testid={`youtube-preview-${r.id}`}
      >
        <img src={r.thumbnail} alt="" className="aspect-video w-full object-cover" loading="lazy" />
      </button>
      <div className="min-w-0 flex-1">
        <div className="line-clamp-2 text-sm font-medium">{r.title}</div>
        <div className="text-xs text-muted-foreground">
          {r.channel} · {formatDuration(r.duration_s)}
        </div>
        <div className="mt-1 flex items-center gap-2">
          <select
            aria-label="Folder"
            className="min-w-0 flex-1 rounded border border-border bg-background px-1 py-0.5 text-xs"
            value={p.folder}
            data-testid={`youtube-folder-${r.id}`}
            onChange={(e) => p.setFolder(e.target.value)}
          >
            {p.folders.map((f) => (
              <option key={f.id} value={f.id}>
                {f.name}
              </option>
            ))}
          </select>
          {p.percent !== undefined ? (
            <span className="flex items-center gap-1 text-xs" data-testid={`youtube-progress-${r.id}`}>
              <Loader2 size={12} className="animate-spin" /> {Math.round(p.percent)}%
            </span>
          ) : (
            <button
              data-testid={`youtube-get-${r.id}`}
              className="flex items-center gap-1 rounded bg-secondary px-2 py-0.5 text-xs"
              onClick={() => p.onGet(p.folder)}
            >
              <Download size={12} /> Get
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
