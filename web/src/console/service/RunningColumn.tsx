import { memo, useMemo, useRef, useState } from 'react';
import { SlideView, type OutputTheme } from '../../slides';
import type { ServiceSlide } from '../../lib/service/slides';
import { searchSongs } from '../../lib/service/library';
import { useStore } from '../../state/store';
import { laidOutAlone } from '../../ui/classes';
import { Preview } from '../../ui/Preview';
import { ScreenButtons } from '../../ui/ScreenButtons';
import { fromBrowserFile, songsFromFiles } from './songs';
import { useAsShown, useItemLook, useService } from './use';

const heading = 'text-xs font-semibold uppercase tracking-wide text-muted-foreground';
const btn = 'rounded-md border border-border px-2 py-1 text-xs hover:bg-accent';

const SONG_FILES = '.txt,.xml,.sng,.json,.vpagd,.zip,text/plain,application/xml,application/json';

export function RunningColumn() {
  return (
    <section
      className={`${laidOutAlone} flex min-h-0 flex-col gap-3 overflow-y-auto border-l border-border p-4`}
      data-testid="running"
    >
      <Preview />
      <ScreenButtons />
      <NextPreview />
      <SongsPanel />
    </section>
  );
}

function NextPreview() {
  const service = useService();
  // Read again whenever the position, the selection, the slides or the agenda change.
  useStore(service.view, (v) => v);
  useStore(service.slides, (s) => s);
  useStore(service.library, (l) => l);
  const next = service.nextPreview();
  const asShown = useAsShown();
  const nextSlide = next?.slide;
  const slide = useMemo(() => (nextSlide ? asShown(nextSlide) : null), [nextSlide, asShown]);
  // The next slide on the background it will have on the output.
  const look = useItemLook(next?.item);
  return (
    <div className="space-y-1" data-testid="next-preview">
      <h3 className={heading}>Next · → or Page Down</h3>
      <div className="flex items-center gap-2">
        <NextSlide slide={slide} look={look} />
        <span className="text-sm" data-testid="next-label">
          {next ? next.slide.label : 'End of service'}
        </span>
      </div>
    </div>
  );
}

const NextSlide = memo(function NextSlide({ slide, look }: { slide: ServiceSlide | null; look: OutputTheme }) {
  return (
    <div className="relative aspect-video w-32 shrink-0 overflow-hidden rounded border border-border">
      <SlideView slide={slide} look={look} idleText="End of service" still />
    </div>
  );
});

function SongsPanel() {
  const service = useService();
  const editor = useStore(service.editor, (e) => e);
  const songs = useStore(service.library, (l) => l.songs);
  const [query, setQuery] = useState('');
  const input = useRef<HTMLInputElement>(null);
  if (editor) return <SongEditor key={editor.songId ?? 'new'} text={editor.text} />;
  const shown = searchSongs(songs, query);
  return (
    <div className="flex flex-col gap-2" data-testid="songs">
      <div className="flex items-center gap-2">
        <h3 className={`${heading} flex-1`}>Songs · {songs.length}</h3>
        <button className={btn} onClick={() => service.editSong(null)} data-testid="song-new">
          New
        </button>
        <button className={btn} onClick={() => input.current?.click()} data-testid="song-import">
          Import
        </button>
        <input
          ref={input}
          type="file"
          multiple
          accept={SONG_FILES}
          className="hidden"
          data-testid="song-files"
          onChange={(e) => {
            const files = Array.from(e.target.files ?? []);
            e.target.value = '';
            void songsFromFiles(files.map(fromBrowserFile)).then((r) => service.importSongs(r.songs, r.notRead));
          }}
        />
      </div>
      <input
        ref={service.songSearch}
        className="rounded-md border border-border bg-background px-2 py-1 text-sm"
        placeholder="Search title or lyrics"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        data-testid="song-search"
      />
      {songs.length === 0 ? (
        <p className="text-sm text-muted-foreground">
          Import songs (VideoPsalm, OpenLyrics, OpenSong or plain text) or create one.
        </p>
      ) : (
        <ul className="flex flex-col gap-0.5" data-testid="song-list">
          {shown.map((s) => (
            <li
              key={s.id}
              className="flex items-center gap-1 rounded px-1 text-sm hover:bg-accent"
              title="Double-click to add to the service and go live"
              onDoubleClick={() => service.addSong(s, true)}
              data-testid="song"
            >
              <span className="min-w-0 flex-1 truncate">{s.title}</span>
              <button className={btn} onClick={() => service.editSong(s.id)} data-testid="song-edit">
                Edit lyrics
              </button>
              <button className={btn} onClick={() => service.addSong(s)} data-testid="song-add">
                Add
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function SongEditor({ text: start }: { text: string }) {
  const service = useService();
  const [text, setText] = useState(start);
  return (
    <div className="flex flex-col gap-2" data-testid="song-editor">
      <p className="text-xs text-muted-foreground">
        First line is the title. Start sections with [Verse 1], [Chorus], [Bridge].
      </p>
      <textarea
        className="min-h-64 rounded-md border border-border bg-background px-2 py-1 font-mono text-sm"
        value={text}
        onChange={(e) => setText(e.target.value)}
        data-testid="song-text"
        autoFocus
      />
      <div className="flex gap-2">
        <button
          className={`${btn} bg-primary text-primary-foreground`}
          onClick={() => service.saveSong(text)}
          data-testid="song-save"
        >
          Save song
        </button>
        <button className={btn} onClick={() => service.closeEditor()} data-testid="song-cancel">
          Cancel
        </button>
      </div>
    </div>
  );
}
