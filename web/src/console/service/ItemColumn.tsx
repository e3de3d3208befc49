import { memo, useCallback, useMemo, useRef, useState } from 'react';
import { Dialog } from 'radix-ui';
import type { MediaItem } from '../../bridge';
import { STOP } from '../../lib/service/audio';
import type { ServiceSlide } from '../../lib/service/slides';
import {
  backgroundLine,
  backgroundTitle,
  currentAgenda,
  mediaPatch,
  referencePatch,
  type AgendaItem,
  type ItemBackground,
} from '../../lib/service/library';
import { mergeLook, SlideView, type OutputTheme } from '../../slides';
import { useStore } from '../../state/store';
import { laidOutAlone } from '../../ui/classes';
import { useConsole, useLists, usePreferences } from '../context';
import { ScripturePicker } from './ScripturePicker';
import { useAsShown, useItemLook, useLiveTranslationId, useService } from './use';
import { THUMB_GAP, THUMB_MIN_WIDTH, useGridWindow } from './gridWindow';
import { backgroundsPanel } from './panel';

const field = 'w-full rounded-md border border-border bg-background px-2 py-1 text-sm';
const btn = 'rounded-md border border-border px-2 py-1 text-xs hover:bg-accent';

export function ItemColumn() {
  const service = useService();
  const selected = useStore(service.view, (v) => v.selectedId);
  const agenda = useStore(service.library, currentAgenda);
  const item = agenda?.items.find((i) => i.id === selected) ?? null;
  if (!item)
    return (
      <section
        className="flex flex-col items-center justify-center gap-1 p-6 text-sm text-muted-foreground"
        data-testid="item-none"
      >
        <p>Select an item to see its slides.</p>
        <p>Double-click an item, or press → or Page Down, to go live.</p>
      </section>
    );
  return <ItemEditor key={item.id} item={item} />;
}

const ItemEditor = memo(function ItemEditor({ item }: { item: AgendaItem }) {
  const service = useService();
  const edit = (patch: Partial<AgendaItem>) => service.editItem(item.id, patch);
  return (
    <section className={`${laidOutAlone} flex min-h-0 flex-col gap-3 overflow-y-auto p-4`} data-testid="item-editor">
      <div className="flex gap-2">
        <input
          className={`${field} ${laidOutAlone} h-[30px] font-semibold`}
          value={item.title}
          aria-label="Title of the item"
          onChange={(e) => edit({ title: e.target.value })}
          data-testid="item-title"
        />
        <button
          className={`${btn} whitespace-nowrap bg-primary text-primary-foreground`}
          onClick={() => void service.goLive(item.id, 0)}
          data-testid="item-live"
        >
          Go live
        </button>
      </div>
      <KindFields item={item} edit={edit} />
      <BackgroundLine item={item} edit={edit} />
      <AudioChoice item={item} edit={edit} />
      {item.kind === 'sermon' && (
        <p className="text-sm text-muted-foreground">
          Going live here releases Hold and starts listening, so verses the preacher names go on screen. Every other
          item keeps the AI off the screen.
        </p>
      )}
      <Thumbnails item={item} />
    </section>
  );
});

type Edit = (patch: Partial<AgendaItem>) => void;

// The parts of the editor that do not show the title are not drawn again while it is typed.
function sameButTitle(a: { item: AgendaItem }, b: { item: AgendaItem }): boolean {
  if (a.item === b.item) return true;
  const keys = new Set([...Object.keys(a.item), ...Object.keys(b.item)]);
  for (const k of keys) {
    if (k === 'title') continue;
    if ((a.item as unknown as Record<string, unknown>)[k] !== (b.item as unknown as Record<string, unknown>)[k])
      return false;
  }
  return true;
}

const KindFields = memo(function KindFields({ item }: { item: AgendaItem; edit: Edit }) {
  const service = useService();
  // This part is not drawn again while the title is typed, so the item of its last drawing may
  // hold an old title: a choice that retitles reads the item as the library holds it now.
  const now = useRef(item);
  now.current = item;
  const latest = useCallback(() => service.item(now.current.id) ?? now.current, [service]);
  const edit = useCallback((patch: Partial<AgendaItem>) => service.editItem(now.current.id, patch), [service]);
  const c = useConsole();
  const translations = useLists((l) => l.translations);
  const liveId = useLiveTranslationId();
  const perSlide = usePreferences((p) => p.versesPerSlide);
  const media = useStore(service.media, (m) => m);
  const songs = useStore(service.library, (l) => l.songs);
  // The picker keeps one callback; it reads the item as it is when a reference is chosen.
  const choose = useCallback((r: string) => edit(referencePatch(latest(), r)), [edit, latest]);
  switch (item.kind) {
    case 'scripture': {
      const liveName = translations.find((t) => t.id === liveId)?.name ?? liveId;
      return (
        <div className="space-y-2">
          <ScripturePicker
            call={service.call}
            translation={item.translation ?? liveId}
            value={item.reference ?? ''}
            onChange={choose}
          />
          <div className="grid grid-cols-2 gap-2">
            <select
              className={field}
              aria-label="Verses per slide for this reading"
              value={item.perSlide ?? ''}
              onChange={(e) => edit({ perSlide: (e.target.value || undefined) as AgendaItem['perSlide'] })}
              data-testid="item-per-slide"
            >
              <option value="">Per slide: default ({String(perSlide)})</option>
              <option value="fit">As many as fit</option>
              <option value="1">1 verse per slide</option>
              <option value="2">2 verses per slide</option>
              <option value="3">3 verses per slide</option>
            </select>
            <select
              className={field}
              aria-label="Translation for this reading"
              value={item.translation ?? ''}
              onChange={(e) => edit({ translation: e.target.value || undefined })}
              data-testid="item-translation"
            >
              <option value="">Same as Live ({liveName})</option>
              {translations.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.abbrev && t.abbrev !== t.name ? `${t.abbrev} · ${t.name}` : t.name}
                </option>
              ))}
            </select>
          </div>
        </div>
      );
    }
    case 'text':
      return (
        <textarea
          className={`${field} ${laidOutAlone} h-[110px]`}
          rows={5}
          placeholder="One slide per paragraph. Leave a blank line between slides."
          value={item.body ?? ''}
          onChange={(e) => edit({ body: e.target.value })}
          data-testid="item-body"
        />
      );
    case 'song': {
      const song = songs.find((s) => s.id === item.songId);
      const track = song?.trackUrl ? media.find((m) => m.source_url === song.trackUrl) : undefined;
      return (
        <div className="flex flex-wrap items-center gap-2">
          {song && (
            <button className={btn} onClick={() => service.editSong(song.id)} data-testid="item-edit-lyrics">
              Edit lyrics
            </button>
          )}
          {track && item.bgAudioId !== track.id && (
            <button
              className={btn}
              onClick={() => edit({ bgAudioId: track.id, bgLoop: false })}
              data-testid="item-backing-track"
            >
              Play its backing track
            </button>
          )}
          {song?.trackUrl && !track && (
            <span className="text-xs text-muted-foreground">Its backing track is not downloaded yet (Media page).</span>
          )}
        </div>
      );
    }
    case 'video':
    case 'audio': {
      const kind = item.kind;
      const list = media.filter((m) => m.kind === kind);
      return (
        <select
          className={field}
          value={item.mediaId ?? ''}
          onChange={(e) => {
            const m = list.find((x) => x.id === e.target.value);
            if (m) edit(mediaPatch(latest(), m));
          }}
          data-testid="item-media"
          aria-label="Media item"
        >
          <option value="" disabled>
            Choose {kind === 'video' ? 'a video' : 'audio'} from the Media page library
          </option>
          {list.map((m) => (
            <option key={m.id} value={m.id}>
              {m.title}
            </option>
          ))}
        </select>
      );
    }
    default:
      void c;
      return null;
  }
}, sameButTitle);

const BackgroundLine = memo(function BackgroundLine({ item, edit }: { item: AgendaItem; edit: Edit }) {
  const c = useConsole();
  const look = useStore(useConsole().look.state, (l) => l.saved);
  const [open, setOpen] = useState(false);
  const Panel = backgroundsPanel.current;
  const merged = mergeLook({ ...look, ...(item.bg ?? {}) });
  // The panel edits a look; a pick it reports as "Background: …" becomes the item's background.
  const [picked, setPickedState] = useState<OutputTheme>(merged);
  // The panel reports its status right after it sets the look: the pick is read from here, not
  // from the render before it.
  const pickedNow = useRef(picked);
  const setPicked = (look: OutputTheme) => {
    pickedNow.current = look;
    setPickedState(look);
  };
  const onStatus = (status: string) => {
    const title = backgroundTitle(status);
    if (title === null) return c.setStatus(status);
    const picked = pickedNow.current;
    const bg: ItemBackground = {
      bgKind: picked.bgKind,
      image: picked.image,
      video: picked.video,
      videoPoster: picked.videoPoster,
      bgId: picked.bgId,
      bgFile: picked.bgFile,
      overlay: picked.overlay,
      title,
    };
    for (const k of Object.keys(bg) as (keyof ItemBackground)[]) if (bg[k] === undefined) delete bg[k];
    edit({ bg });
    setOpen(false);
  };
  return (
    <div className="flex items-center gap-2 text-sm">
      <span data-testid="item-background">{backgroundLine(item.bg)}</span>
      <Dialog.Root
        open={open}
        onOpenChange={(o) => {
          setPicked(merged);
          setOpen(o);
        }}
      >
        <Dialog.Trigger className={btn} data-testid="item-background-choose">
          Choose…
        </Dialog.Trigger>
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-40 bg-black/50" />
          <Dialog.Content className="fixed left-1/2 top-1/2 z-50 max-h-[85vh] w-[720px] -translate-x-1/2 -translate-y-1/2 overflow-y-auto rounded-lg border border-border bg-popover p-5 text-popover-foreground">
            <Dialog.Title className="font-semibold">Background for this item</Dialog.Title>
            <Dialog.Description className="mb-3 text-sm text-muted-foreground">
              Shown behind this item’s slides while it is live. Other items keep the Look page’s background.
            </Dialog.Description>
            <Panel look={picked} setLook={(l) => setPicked({ ...pickedNow.current, ...l })} setStatus={onStatus} />
            <Dialog.Close className={`${btn} mt-3`}>Close</Dialog.Close>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
      {item.bg && (
        <button className={btn} onClick={() => edit({ bg: undefined })} data-testid="item-background-default">
          Use default
        </button>
      )}
    </div>
  );
}, sameButTitle);

const AudioChoice = memo(function AudioChoice({ item, edit }: { item: AgendaItem; edit: Edit }) {
  const service = useService();
  const audio = useStore(service.media, (m) => m.filter((x: MediaItem) => x.kind === 'audio'));
  const loopShown = item.kind === 'audio' || (item.bgAudioId !== undefined && item.bgAudioId !== STOP);
  const looping = item.kind === 'audio' ? item.bgLoop === true : item.bgLoop !== false;
  return (
    <div className="flex items-center gap-2 text-sm">
      {item.kind === 'audio' ? (
        <span className="text-muted-foreground">Plays the audio chosen above</span>
      ) : (
        <select
          className="rounded-md border border-border bg-background px-2 py-1 text-sm"
          value={item.bgAudioId ?? ''}
          onChange={(e) => edit({ bgAudioId: e.target.value || undefined })}
          data-testid="item-audio"
          aria-label="Background audio"
        >
          <option value="">Background audio: keep whatever is playing</option>
          <option value={STOP}>Background audio: fade out and stop</option>
          {audio.map((m) => (
            <option key={m.id} value={m.id}>
              Background audio: {m.title}
            </option>
          ))}
        </select>
      )}
      {loopShown && (
        <label className="flex items-center gap-1">
          <input
            type="checkbox"
            checked={looping}
            onChange={(e) => edit({ bgLoop: e.target.checked })}
            data-testid="item-loop"
          />
          Loop
        </label>
      )}
    </div>
  );
}, sameButTitle);

// Drawn again when the item's slides, their look or the live slide change; the slides come from
// the store, so a title that a text item's slides show still reaches them while the item's other
// fields stay the same.
const Thumbnails = memo(function Thumbnails({ item }: { item: AgendaItem }) {
  const service = useService();
  const computed = useStore(service.slides, (m) => m.get(item.id));
  const asShown = useAsShown();
  const slides = useMemo(() => computed?.map(asShown), [computed, asShown]);
  const live = useStore(service.view, (v) => (v.live?.itemId === item.id ? v.live.idx : null));
  // An edit of the title gives the same look object: it redraws no thumbnail.
  const merged = useItemLook(item);
  const itemId = item.id;
  const pick = useCallback((i: number) => void service.goLive(itemId, i), [service, itemId]);
  const all = slides ?? [];
  const { grid, win } = useGridWindow(all.length, THUMB_MIN_WIDTH, THUMB_GAP);
  if (item.kind === 'scripture' && (item.reference ?? '').trim() && slides && slides.length === 0)
    return <p className="text-sm text-muted-foreground">No verses found for “{item.reference}”.</p>;
  // Only the rows in view are drawn (a song or a chapter may have thousands of slides); the rest
  // stand in as padding, so the scroll bar is the whole item's.
  return (
    <div
      ref={grid}
      className="grid grid-cols-[repeat(auto-fill,minmax(180px,1fr))] gap-3"
      style={{ paddingTop: win.padTop, paddingBottom: win.padBottom }}
      data-testid="thumbnails"
      data-count={all.length}
    >
      {all.slice(win.first, win.end).map((s, k) => {
        const i = win.first + k;
        return <Thumbnail key={i} slide={s} index={i} look={merged} live={live === i} pick={pick} />;
      })}
    </div>
  );
}, sameButTitle);

const Thumbnail = memo(function Thumbnail({
  slide,
  index,
  look,
  live,
  pick,
}: {
  slide: ServiceSlide;
  index: number;
  look: OutputTheme;
  live: boolean;
  pick: (i: number) => void;
}) {
  return (
    <button
      className="flex flex-col gap-1 text-left"
      onClick={() => pick(index)}
      data-testid="thumbnail"
      data-live={live || undefined}
    >
      {/* Its size comes from the grid's column, so a slide out of view is not laid out or painted
          with every frame of the page (a reading can have a slide a verse). */}
      <div
        className={`relative aspect-video overflow-hidden rounded border [content-visibility:auto] ${live ? 'border-live ring-2 ring-live' : 'border-border'}`}
      >
        <SlideView slide={slide} look={look} idleText="End of service" still />
        {live && (
          <span className="absolute left-1 top-1 rounded bg-live px-1 text-[10px] font-bold text-live-foreground">
            LIVE
          </span>
        )}
      </div>
      <span className="truncate text-xs text-muted-foreground">
        {index + 1}. {slide.label}
      </span>
    </button>
  );
});
