// The backgrounds panel: stock photos and motion, and the operator's own pictures and videos.
// The Look page gives it the saved look; the Service page gives it one item's look. A chosen
// background is reported by calling setLook with the new look first, then setStatus with a text
// beginning "Background: " and the background's title.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Dialog } from 'radix-ui';
import { Check, Film, Loader2, Plus, X } from 'lucide-react';
import { assetUrl, type UserBackground } from '../../bridge';
import { thumbOf, type StockEntry } from '../../lib/backgrounds/stock';
import {
  addedStatus,
  firstTab,
  LatestPick,
  newBackgrounds,
  ownChosen,
  pickOwn,
  pickStock,
  stockChosen,
  stockStatus,
  type BackgroundTab,
  type Look,
} from '../../lib/lookEdit';
import { useConsole } from '../../console/context';
import { addOwn, fetchStock, listOwn, openUrl, pickOwnFiles, removeOwn, stockCatalog } from './api';

interface BackgroundsPanelProps {
  look: Look;
  setLook: (look: Look) => void;
  setStatus: (text: string) => void;
}

const describe = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function BackgroundsPanel({ look, setLook, setStatus }: BackgroundsPanelProps) {
  const c = useConsole();
  const [tab, setTab] = useState<BackgroundTab>(() => firstTab(look));
  const [stock, setStock] = useState<StockEntry[]>([]);
  const [own, setOwn] = useState<UserBackground[]>([]);
  const [fetching, setFetching] = useState<ReadonlySet<string>>(new Set());
  const [credits, setCredits] = useState(false);
  const picks = useRef(new LatestPick());
  // The look as it is when an answer lands (the props of the render that started the pick are old).
  const current = useRef(look);
  current.current = look;

  useEffect(() => {
    let live = true;
    listOwn()
      .then((l) => live && Array.isArray(l) && setOwn(l))
      .catch(() => live && setOwn([]));
    void stockCatalog().then((s) => live && setStock(s));
    return () => {
      live = false;
    };
  }, []);

  const photos = useMemo(() => stock.filter((e) => e.kind === 'image'), [stock]);
  const motion = useMemo(() => stock.filter((e) => e.kind === 'video'), [stock]);
  const myPhotos = own.filter((b) => b.kind === 'image');
  const myMotion = own.filter((b) => b.kind === 'video');

  const mark = (id: string, on: boolean) =>
    setFetching((f) => {
      const n = new Set(f);
      if (on) n.add(id);
      else n.delete(id);
      return n;
    });

  const chooseStock = async (e: StockEntry) => {
    const ticket = picks.current.take();
    mark(e.id, true);
    try {
      const address = await fetchStock(e);
      // A later pick has been made: this one's file stays on this computer, the look is the later one's.
      if (!picks.current.isLatest(ticket)) return;
      setLook(pickStock(current.current, e, address));
      setStatus(stockStatus(e));
    } catch (err) {
      if (picks.current.isLatest(ticket))
        setStatus(`Could not download that background: ${describe(err)}. Check the internet connection.`);
    } finally {
      mark(e.id, false);
    }
  };

  const chooseOwn = (b: UserBackground) => {
    picks.current.take();
    setLook(pickOwn(current.current, b, assetUrl(b.path)));
    setStatus(`Background: ${b.title}`);
  };

  const add = async () => {
    let paths: string[];
    try {
      paths = await pickOwnFiles();
    } catch (err) {
      setStatus(`Could not add those files: ${describe(err)}`);
      return;
    }
    if (paths.length === 0) return;
    try {
      const after = await addOwn(paths);
      const fresh = newBackgrounds(own, after);
      setOwn(after);
      const last = fresh[fresh.length - 1];
      if (last) {
        setTab(last.kind === 'video' ? 'my-motion' : 'my-photos');
        chooseOwn(last);
      }
      setStatus(addedStatus(fresh.length));
    } catch (err) {
      setStatus(`Could not add those files: ${describe(err)}`);
    }
  };

  const remove = async (b: UserBackground) => {
    try {
      setOwn(await removeOwn(b.id));
      c.look.markMissing(b.file);
      if (ownChosen(current.current, b))
        setStatus(
          `Removed “${b.title}” from this computer. The look still names it, so the output shows the default background until you pick another.`,
        );
    } catch (err) {
      setStatus(`Could not remove it: ${describe(err)}`);
    }
  };

  const tabs: [BackgroundTab, string][] = [
    ['photos', `Photos · ${photos.length}`],
    ['motion', `Motion · ${motion.length}`],
    ['my-photos', `My photos · ${myPhotos.length}`],
    ['my-motion', `My motion · ${myMotion.length}`],
  ];
  const shownStock = tab === 'photos' ? photos : tab === 'motion' ? motion : null;
  const chosenStock = stock.find((e) => stockChosen(look, e)) ?? null;
  const shownOwn = tab === 'my-photos' ? myPhotos : myMotion;

  return (
    <div className="flex flex-col gap-3" data-testid="backgrounds-panel">
      <div role="tablist" aria-label="Backgrounds" className="flex flex-wrap gap-1">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            role="tab"
            aria-selected={tab === id}
            data-testid={`bg-tab-${id}`}
            onClick={() => setTab(id)}
            className={`rounded-md px-2.5 py-1 text-xs ${tab === id ? 'bg-secondary text-secondary-foreground' : 'text-muted-foreground hover:text-foreground'}`}
          >
            {label}
          </button>
        ))}
      </div>
      {shownStock ? (
        <>
          <div className="grid grid-cols-3 gap-2" data-testid="bg-stock-grid">
            {shownStock.map((e) => (
              <button
                key={e.id}
                data-testid={`bg-stock-${e.id}`}
                title={`${e.title} · ${e.creator}`}
                aria-pressed={stockChosen(look, e)}
                onClick={() => void chooseStock(e)}
                className="relative aspect-video overflow-hidden rounded-md border border-border bg-muted focus-visible:outline focus-visible:outline-2 focus-visible:outline-primary"
              >
                <img src={thumbOf(e)} alt="" className="h-full w-full object-cover" loading="lazy" />
                {e.kind === 'video' && <Film size={14} className="absolute bottom-1 left-1 text-white drop-shadow" />}
                {fetching.has(e.id) && (
                  <span className="absolute inset-0 flex items-center justify-center bg-black/40">
                    <Loader2 size={18} className="animate-spin text-white" />
                  </span>
                )}
                {stockChosen(look, e) && <Tick />}
              </button>
            ))}
          </div>
          <div className="text-xs text-muted-foreground" data-testid="bg-credit">
            {chosenStock ? (
              <CreditLine e={chosenStock} />
            ) : (
              'Free to use from Pexels. Downloaded the first time you pick one, then kept on this computer.'
            )}{' '}
            <button className="underline" data-testid="bg-credits" onClick={() => setCredits(true)}>
              Credits
            </button>
          </div>
        </>
      ) : (
        <>
          <div className="grid grid-cols-3 gap-2" data-testid="bg-own-grid">
            {shownOwn.map((b) => (
              <div key={b.id} className="group relative aspect-video">
                <button
                  data-testid={`bg-own-${b.id}`}
                  title={b.title}
                  aria-pressed={ownChosen(look, b)}
                  onClick={() => chooseOwn(b)}
                  className="h-full w-full overflow-hidden rounded-md border border-border bg-muted focus-visible:outline focus-visible:outline-2 focus-visible:outline-primary"
                >
                  {b.kind === 'image' ? (
                    <img src={assetUrl(b.path)} alt="" className="h-full w-full object-cover" />
                  ) : (
                    <video
                      src={`${assetUrl(b.path)}#t=1`}
                      muted
                      preload="metadata"
                      className="h-full w-full object-cover"
                    />
                  )}
                  {b.kind === 'video' && <Film size={14} className="absolute bottom-1 left-1 text-white drop-shadow" />}
                  {ownChosen(look, b) && <Tick />}
                </button>
                <button
                  title="Remove from this computer"
                  data-testid={`bg-own-remove-${b.id}`}
                  onClick={() => void remove(b)}
                  className="absolute right-1 top-1 rounded bg-black/60 p-0.5 text-white opacity-0 focus:opacity-100 group-hover:opacity-100"
                >
                  <X size={12} />
                </button>
              </div>
            ))}
            <button
              data-testid="bg-own-add"
              onClick={() => void add()}
              className="flex aspect-video items-center justify-center gap-1 rounded-md border border-dashed border-border text-xs text-muted-foreground hover:text-foreground"
            >
              <Plus size={14} /> Add {tab === 'my-photos' ? 'pictures' : 'videos'}
            </button>
          </div>
          <p className="text-xs text-muted-foreground">
            Your own {tab === 'my-photos' ? 'pictures (JPG, PNG, WebP)' : 'videos (MP4, MOV, WebM)'} are copied into the
            app and kept on this computer. Hover a tile to remove it.
          </p>
        </>
      )}
      <Dialog.Root open={credits} onOpenChange={setCredits}>
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-40 bg-black/50" />
          <Dialog.Content
            data-testid="bg-credits-dialog"
            className="fixed left-1/2 top-[10vh] z-50 w-[36rem] -translate-x-1/2 rounded-lg border border-border bg-popover p-5 text-popover-foreground"
          >
            <Dialog.Title className="mb-1 text-lg font-semibold">Background credits</Dialog.Title>
            <Dialog.Description className="mb-3 text-sm text-muted-foreground">
              These photos and videos are free to use under the Pexels License. Thank you to the creators.
            </Dialog.Description>
            <ul className="max-h-[60vh] space-y-1 overflow-y-auto text-xs">
              {stock.map((e) => (
                <li key={e.id}>
                  <CreditLine e={e} />
                </li>
              ))}
            </ul>
            <div className="mt-3 flex justify-end">
              <Dialog.Close className="rounded-md bg-secondary px-3 py-1.5 text-sm">Close</Dialog.Close>
            </div>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </div>
  );
}

function Tick() {
  return (
    <span className="absolute right-1 top-1 rounded-full bg-primary p-0.5 text-primary-foreground">
      <Check size={12} />
    </span>
  );
}

function Link({ href, children }: { href: string; children: string }) {
  return (
    <button className="underline" onClick={() => void openUrl(href).catch(() => undefined)}>
      {children}
    </button>
  );
}

function CreditLine({ e }: { e: StockEntry }) {
  return (
    <span>
      {e.kind === 'video' ? 'Video' : 'Photo'}: “{e.title}” by <Link href={e.creatorUrl}>{e.creator}</Link> on{' '}
      <Link href={e.sourceUrl}>Pexels</Link> · <Link href={e.licenseUrl}>{e.license}</Link>
    </span>
  );
}
