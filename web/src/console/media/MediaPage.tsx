// The Media page: folders, the items of the chosen folder, and the sources on the right (the
// video search, the song catalog, the songbook). Previews play on this computer only.
import { memo, useEffect, useState } from 'react';
import { Dialog } from 'radix-ui';
import { Eye, Film, ListPlus, Loader2, Music, Pencil, Play, Plus, Trash2, Tv } from 'lucide-react';
import { assetUrl, type MediaItem, type YtResult } from '../../bridge';
import {
  folderCounts,
  importOutcome,
  itemsOf,
  MEDIA_SOURCES,
  newAgendaId,
  resultFolder,
  thumbnailUrl,
  type MediaSource,
} from '../../lib/media';
import { useStore } from '../../state/store';
import { confirmDialog, ModalFrame, promptDialog } from '../dialogs';
import { notify } from '../notices';
import { showVideo } from '../projector';
import { useConsole, useLists } from '../context';
import { call, pickMedia } from './api';
import { CatalogPanel } from './CatalogPanel';
import { PreviewPlayer, type PreviewTarget } from './PreviewPlayer';
import { getVideo, SearchPanel } from './SearchPanel';
import { serviceSlot } from './slots';
import { VirtualGrid } from './VirtualGrid';
import { mediaStore, roomStore } from './use';

type Console = ReturnType<typeof useConsole>;

const SOURCE_LABEL: Record<MediaSource, string> = { youtube: ' YouTube', veyra: ' VeyraMusic', songbook: ' Songbook' };

// Play or Show: what a card's main button and its double-click do.
function playOrShow(c: Console, item: MediaItem): void {
  if (item.kind === 'audio') void c.store(roomStore).play(item);
  else
    void c.screen
      .serial(() =>
        showVideo(item, {
          sound: c.sound,
          onScreen: (slide) => c.screen.otherSlideShown(slide),
          // Said once the video is up: it holds while the video stays on screen.
          status: (t) => c.setStatus(t, c.screen.whileShown()),
        }),
      )
      .catch((e: unknown) => notify.error(String(e)));
}

function addToService(item: MediaItem): void {
  const hooks = serviceSlot.get().hooks;
  const name = hooks?.openServiceName() ?? null;
  if (!hooks || name === null) {
    notify.error('Open or create a service on the Service page first.');
    return;
  }
  hooks.addToService({
    id: newAgendaId(),
    kind: item.kind === 'video' ? 'video' : 'audio',
    title: item.title,
    mediaId: item.id,
  });
  notify.success(`Added “${item.title}” to ${name}.`);
}

export function MediaPage() {
  const c = useConsole();
  const folders = useLists((l) => l.mediaFolders);
  const items = useStore(c.store(mediaStore).state, (s) => s.items);
  const source = useStore(c.store(mediaStore).state, (s) => s.source);
  const [folder, setFolder] = useState('');
  const [results, setResults] = useState<YtResult[]>([]);
  const [resultFolders, setResultFolders] = useState<Record<string, string>>({});
  const [target, setTarget] = useState<PreviewTarget | null>(null);
  const counts = folderCounts(items);
  const shown = itemsOf(items, folder);
  const label = (id: string) => folders.find((f) => f.id === id)?.name ?? id;

  const add = async () => {
    const to = folder || folders[0]?.id;
    if (!to) return;
    try {
      const paths = await pickMedia(label(to));
      if (paths.length === 0) return;
      const before = c.store(mediaStore).state.get().items;
      const after = await call('import_media', { paths, folder: to });
      c.store(mediaStore).setItems(after);
      const told = importOutcome(paths, to, label(to), before, after);
      notify[told.level](told.text);
    } catch (e) {
      notify.error(String(e));
    }
  };

  return (
    <div className="flex h-full gap-4 overflow-hidden p-4" data-testid="media-page">
      <nav className="w-[220px] shrink-0 space-y-0.5 overflow-y-auto" aria-label="Folders">
        <FolderButton id="" label="All media" count={items.length} chosen={folder === ''} onChoose={setFolder} />
        {folders.map((f) => (
          <FolderButton
            key={f.id}
            id={f.id}
            label={f.name}
            count={counts.get(f.id) ?? 0}
            kind={f.kind}
            chosen={folder === f.id}
            onChoose={setFolder}
          />
        ))}
      </nav>
      <section className="flex min-w-0 flex-1 flex-col gap-3">
        <div className="flex items-center gap-2">
          <h2 className="text-base font-semibold" data-testid="media-heading">
            {folder ? label(folder) : 'All media'}
          </h2>
          <button
            className="ml-auto flex items-center gap-1 rounded-md bg-secondary px-3 py-1.5 text-sm"
            data-testid="media-add"
            onClick={() => void add()}
          >
            <Plus size={14} /> Add from this computer
          </button>
        </div>
        <VirtualGrid
          testId="media-items"
          label={folder ? label(folder) : 'All media'}
          items={shown}
          keyOf={(i) => i.id}
          minColumn={220}
          below={96}
          empty={
            <p className="text-sm text-muted-foreground">
              Nothing here yet. Search YouTube or VeyraMusic on the right, or add files from this computer.
            </p>
          }
          activate={(i) => playOrShow(c, i)}
          render={(i, active) => <Card item={i} folderLabel={label(i.folder)} onPreview={setTarget} active={active} />}
        />
      </section>
      <aside className="flex w-[380px] min-w-[340px] max-w-[440px] shrink-0 flex-col gap-3">
        <div role="tablist" aria-label="Sources" className="flex gap-1">
          {MEDIA_SOURCES.map((s) => (
            <button
              key={s}
              role="tab"
              aria-selected={source === s}
              data-testid={`media-source-${s}`}
              onClick={() => c.store(mediaStore).setSource(s)}
              className={`rounded-md px-3 py-1.5 text-sm ${source === s ? 'bg-secondary text-secondary-foreground' : 'text-muted-foreground hover:text-foreground'}`}
            >
              {SOURCE_LABEL[s]}
            </button>
          ))}
        </div>
        {source === 'youtube' ? (
          <SearchPanel
            chosenFolder={folder}
            results={results}
            setResults={setResults}
            folders={resultFolders}
            setFolder={(id, f) => setResultFolders((m) => ({ ...m, [id]: f }))}
            preview={setTarget}
          />
        ) : (
          <CatalogPanel key={source} source={source} />
        )}
      </aside>
      {target && (
        <PreviewDialog
          target={target}
          close={() => setTarget(null)}
          result={target.kind === 'youtube' ? results.find((r) => r.id === target.id) : undefined}
          resultFolder={target.kind === 'youtube' ? resultFolder(resultFolders[target.id], folder) : ''}
          folderLabel={label}
        />
      )}
    </div>
  );
}

function FolderButton(p: {
  id: string;
  label: string;
  count: number;
  kind?: string;
  chosen: boolean;
  onChoose: (id: string) => void;
}) {
  return (
    <button
      data-testid={`media-folder-${p.id || 'all'}`}
      aria-pressed={p.chosen}
      onClick={() => p.onChoose(p.id)}
      className={`flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm ${p.chosen ? 'bg-secondary text-secondary-foreground' : 'text-muted-foreground hover:text-foreground'}`}
    >
      {p.kind === 'audio' ? (
        <Music size={14} />
      ) : p.kind === 'video' ? (
        <Film size={14} />
      ) : (
        <span className="w-[14px]" />
      )}
      <span className="min-w-0 flex-1 truncate">{p.label}</span>
      <span className="text-xs tabular-nums" data-testid={`media-count-${p.id || 'all'}`}>
        {p.count}
      </span>
    </button>
  );
}

// A video's frame needs a player of its own, which takes long to set up: it is made only for a
// card that stays in view a moment, so scrolling past hundreds of videos makes none of them.
const FRAME_AFTER_MS = 250;

function Picture({ item }: { item: MediaItem }) {
  const c = useConsole();
  const host = useStore(c.store(mediaStore).state, (s) => s.thumbnailHost);
  const [settled, setSettled] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setSettled(true), FRAME_AFTER_MS);
    return () => clearTimeout(t);
  }, []);
  return (
    <div className="relative flex aspect-video items-center justify-center overflow-hidden bg-muted">
      {item.kind === 'video' && settled && (
        <video src={`${assetUrl(item.path)}#t=2`} muted preload="metadata" className="h-full w-full object-cover" />
      )}
      {item.kind === 'audio' && item.youtube_id && (
        <img src={thumbnailUrl(host, item.youtube_id)} alt="" className="h-full w-full object-cover opacity-70" />
      )}
      {item.kind === 'audio' && !item.youtube_id && <Music size={28} className="text-muted-foreground" />}
      <span className="absolute left-1.5 top-1.5 rounded bg-black/60 px-1 text-[10px] text-white">
        {item.kind === 'audio' ? 'Audio' : 'Video'}
      </span>
    </div>
  );
}

// Drawn again only when its own props change: scrolling adds rows without redrawing the others.
const Card = memo(CardBody);

function CardBody({
  item,
  folderLabel,
  onPreview,
  active,
}: {
  item: MediaItem;
  folderLabel: string;
  onPreview: (t: PreviewTarget) => void;
  // The card that is the grid's tab stop: its buttons follow it in the tab order.
  active: boolean;
}) {
  const c = useConsole();
  const rename = async () => {
    const title = await promptDialog('Name', item.title);
    if (title === null || !title.trim()) return;
    try {
      c.store(mediaStore).setItems(await call('rename_media', { id: item.id, title }));
    } catch (e) {
      notify.error(String(e));
    }
  };
  const remove = async () => {
    if (!(await confirmDialog(`Delete “${item.title}” from this computer?`))) return;
    try {
      c.store(mediaStore).setItems(await call('delete_media', { id: item.id }));
    } catch (e) {
      notify.error(String(e));
    }
  };
  const btn = 'rounded p-1 text-muted-foreground hover:bg-secondary hover:text-foreground';
  const tab = active ? 0 : -1;
  return (
    <div
      className="flex h-full flex-col overflow-hidden rounded-md border border-border bg-card"
      title="Double-click to play"
      data-testid="media-card"
      data-id={item.id}
      onDoubleClick={() => playOrShow(c, item)}
    >
      <Picture item={item} />
      <div className="flex flex-1 flex-col gap-1 p-2">
        <div className="line-clamp-2 text-sm font-medium" data-testid="media-card-title">
          {item.title}
        </div>
        <div className="truncate text-xs text-muted-foreground">
          {folderLabel}
          {item.channel ? ` · ${item.channel}` : ''}
        </div>
        <div className="mt-auto flex items-center gap-0.5">
          <button
            className="flex items-center gap-1 rounded bg-secondary px-2 py-0.5 text-xs"
            data-testid="media-play"
            tabIndex={tab}
            onClick={() => playOrShow(c, item)}
          >
            {item.kind === 'audio' ? <Play size={12} /> : <Tv size={12} />} {item.kind === 'audio' ? 'Play' : 'Show'}
          </button>
          <button
            className={btn}
            title="Add to the open service"
            data-testid="media-service"
            tabIndex={tab}
            onClick={() => addToService(item)}
          >
            <ListPlus size={14} /> <span className="sr-only">Service</span>
          </button>
          <button
            className={btn}
            title="Preview here (not on the projector)"
            data-testid="media-preview"
            tabIndex={tab}
            onClick={() =>
              onPreview({
                kind: 'file',
                path: item.path,
                audio: item.kind === 'audio',
                title: item.title,
                sub: folderLabel,
                itemId: item.id,
              })
            }
          >
            <Eye size={14} />
          </button>
          <button
            className={btn}
            title="Rename"
            data-testid="media-rename"
            tabIndex={tab}
            onClick={() => void rename()}
          >
            <Pencil size={14} />
          </button>
          <button
            className={btn}
            title="Delete from this computer"
            data-testid="media-delete"
            tabIndex={tab}
            onClick={() => void remove()}
          >
            <Trash2 size={14} />
          </button>
        </div>
      </div>
    </div>
  );
}

function PreviewDialog(p: {
  target: PreviewTarget;
  close: () => void;
  result: YtResult | undefined;
  resultFolder: string;
  folderLabel: (id: string) => string;
}) {
  const c = useConsole();
  const { target } = p;
  const percent = useStore(c.store(mediaStore).state, (s) =>
    target.kind === 'youtube' ? s.progress[target.id] : undefined,
  );
  const item = useStore(c.store(mediaStore).state, (s) =>
    target.kind === 'file' ? s.items.find((i) => i.id === target.itemId) : undefined,
  );
  return (
    <ModalFrame
      onClose={() => p.close()}
      overlay="bg-black/60"
      data-testid="preview-dialog"
      className="fixed left-1/2 top-[8vh] z-50 w-[44rem] max-w-[92vw] -translate-x-1/2 rounded-lg border border-border bg-popover p-5 text-popover-foreground"
    >
      <Dialog.Title className="text-lg font-semibold">{target.title}</Dialog.Title>
      <Dialog.Description className="mb-3 text-sm text-muted-foreground">
        {target.sub} · preview on this computer only, not on the projector
      </Dialog.Description>
      <PreviewPlayer target={target} fileFailed={() => c.store(mediaStore).reload()} />
      <div className="mt-3 flex justify-end gap-2">
        {target.kind === 'youtube' ? (
          percent !== undefined ? (
            <span className="flex items-center gap-1 text-sm">
              <Loader2 size={14} className="animate-spin" /> Downloading {Math.round(percent)}%
            </span>
          ) : (
            p.result && (
              <button
                className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground"
                data-testid="preview-get"
                onClick={() => getVideo(c, p.result!, p.resultFolder)}
              >
                Get into {p.folderLabel(p.resultFolder)}
              </button>
            )
          )
        ) : (
          item && (
            <>
              <button
                className="rounded-md bg-secondary px-3 py-1.5 text-sm"
                data-testid="preview-service"
                onClick={() => addToService(item)}
              >
                Add to service
              </button>
              <button
                className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground"
                data-testid="preview-use"
                onClick={() => {
                  if (item.kind === 'video') p.close();
                  playOrShow(c, item);
                }}
              >
                {item.kind === 'audio' ? 'Play in the room' : 'Show on projector'}
              </button>
            </>
          )
        )}
      </div>
    </ModalFrame>
  );
}
