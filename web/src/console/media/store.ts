// The media library as the console keeps it for its whole life: the items, the folders come from
// the lists store, the download progress, what the core says of its tools. The Media page's own
// state (results, the preview, per-result folders) lives in its components.
import type { Caller, MediaItem } from '../../bridge';
import { events } from '../../state/events';
import { Store } from '../../state/store';
import { KEYS, type Prefs } from '../../lib/storage';
import { MEDIA_SOURCES, type MediaSource } from '../../lib/media';

interface MediaState {
  items: MediaItem[];
  // Key (video id or track address) → percent; 0 while queued.
  progress: Record<string, number>;
  // Assumed present until the core answers.
  ffmpeg: boolean;
  thumbnailHost: string;
  source: MediaSource;
}

interface MediaDeps {
  call: Caller<'list_media' | 'media_tools'>;
  prefs: Prefs;
  notice: { success(t: string): void; message(t: string): void; error(t: string): void };
  log: (text: string) => void;
}

export class MediaLibrary {
  readonly state: Store<MediaState>;

  constructor(private readonly d: MediaDeps) {
    this.state = new Store<MediaState>({
      items: [],
      progress: {},
      ffmpeg: true,
      thumbnailHost: 'i.ytimg.com',
      source: d.prefs.getChoice<MediaSource>(KEYS.mediaSource, MEDIA_SOURCES, 'youtube'),
    });
  }

  start(): () => void {
    const ev = events();
    const stops = [ev.on('media-progress', (p) => this.onProgress(p)), ev.on('media-done', (p) => this.onDone(p))];
    this.reload();
    this.d
      .call('media_tools', {})
      .then((t) =>
        this.state.update({
          ffmpeg: t.ffmpeg !== false,
          thumbnailHost:
            typeof t.thumbnailHost === 'string' && t.thumbnailHost ? t.thumbnailHost : this.state.get().thumbnailHost,
        }),
      )
      .catch(() => undefined);
    return () => stops.forEach((s) => s());
  }

  reload(): void {
    this.d
      .call('list_media', {})
      .then((items) => Array.isArray(items) && this.setItems(items))
      .catch((e: unknown) => this.d.log(`list_media: ${String(e)}`));
  }

  setItems(items: MediaItem[]): void {
    this.state.update({ items });
  }

  setSource(source: MediaSource): void {
    this.d.prefs.setText(KEYS.mediaSource, source);
    this.state.update({ source });
  }

  setProgress(key: string, percent: number | null): void {
    const progress = { ...this.state.get().progress };
    if (percent === null) delete progress[key];
    else progress[key] = percent;
    this.state.update({ progress });
  }

  onProgress(p: { id?: unknown; percent?: unknown; status?: unknown }): void {
    if (!p || typeof p !== 'object') return;
    if (typeof p.status === 'string' && p.status) {
      this.d.notice.message(p.status);
      return;
    }
    if (typeof p.id === 'string' && p.id && typeof p.percent === 'number') this.setProgress(p.id, p.percent);
  }

  onDone(p: { id?: unknown; ok?: unknown; error?: unknown }): void {
    if (!p || typeof p !== 'object' || typeof p.id !== 'string') return;
    this.setProgress(p.id, null);
    if (p.ok === true) {
      // A catalog track (its key is its address) ends quietly: many may be queued at once.
      if (!p.id.startsWith('http')) this.d.notice.success('Downloaded to the media library.');
      this.reload();
    } else {
      this.d.notice.error(`Download failed: ${typeof p.error === 'string' && p.error ? p.error : 'unknown error'}`);
    }
  }
}
