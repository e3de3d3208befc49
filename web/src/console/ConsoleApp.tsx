import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { Tooltip } from 'radix-ui';
import { Toaster } from 'sonner';
import { invoke, type Folder, type TranslationMeta } from '../bridge';
import { useEvent } from '../state/hooks';
import { idlePromptStep, nextShownLevel } from '../lib/health';
import { routesToScreen } from '../lib/keys';
import { slideToRestore, defaultModel } from '../lib/storage';
import { storedMode, type ConsoleMode } from '../lib/theme';
import { Header, type PageId } from './Header';
import { LivePage } from './live/LivePage';
import { StillListening } from './StillListening';
import { ConsoleContext, type ConsoleShell } from './context';
import { callByName, ConsoleRuntime, slideArgs } from './runtime';
import { log } from './notices';
import { replayKey, useOutputAnswers } from './projector/answers';
import { events } from '../state/events';
import { storedLook } from './projector/look';
import { useVideoSound } from './projector/useVideoSound';

const HINT_SERVICE = 'Build the order of service, then run it: → or Page Down moves through every slide.';
const HINT_OTHER = 'Speak a reference and it shows at once. Say “next verse” to advance. B blackout · L logo · H hold.';

const PAGE_NAMES: Record<Exclude<PageId, 'console'>, string> = {
  service: 'Service',
  media: 'Media',
  theme: 'Look',
  downloads: 'Bibles',
  settings: 'Settings',
};

// The console's root: the header with the six pages, the status line, notices, the dialogs that
// stay mounted whatever the page, and the page shown.
export function ConsoleApp({ runtime: given }: { runtime?: ConsoleRuntime } = {}) {
  const runtime = useMemo(() => given ?? new ConsoleRuntime(), [given]);
  useSyncExternalStore(runtime.subscribe, runtime.snapshot, runtime.snapshot);
  const [page, setPage] = useState<PageId>('console');
  const [inputLevel, setInputLevel] = useState(0);
  const [projectorOpen, setProjectorOpen] = useState(true);
  const [translations, setTranslations] = useState<TranslationMeta[]>([]);
  const [liveTranslation, setLiveTranslation] = useState('kjv');
  const [folders, setFolders] = useState<Folder[]>([]);
  const [mode] = useState<ConsoleMode>(() => storedMode(runtime.prefs));
  const [idleDeadline, setIdleDeadline] = useState<number | null>(null);
  const [, setTick] = useState(0);
  const keepAliveMark = useRef(0);
  const findBox = useRef<HTMLInputElement>(null);
  const levelShown = useRef(0);

  runtime.translations = translations;
  runtime.liveTranslation = liveTranslation;

  useEffect(() => runtime.start(), [runtime]);

  // Once, at mount: engines, subscriptions, lists, the slide from before a restart.
  useEffect(() => {
    let live = true;
    invoke('speech_engines')
      .then((engines) => {
        if (live && engines.nemotron === false && runtime.model.startsWith('nemotron'))
          runtime.model = defaultModel(navigator.userAgent);
      })
      .catch((e: unknown) => log('error', `speech_engines: ${String(e)}`));
    callByName('has_deepgram_key').catch(() => false);
    invoke('list_audio_inputs').catch((e: unknown) => console.warn('list_audio_inputs', e));
    invoke('list_translations')
      .then((list) => live && setTranslations(list))
      .catch((e: unknown) => console.warn('list_translations', e));
    findBox.current?.focus();
    const slide = slideToRestore(runtime.prefs, runtime.now());
    if (slide)
      invoke('show_slide', slideArgs(slide))
        .then((shown) => {
          runtime.engine.otherSlideShown(shown);
          runtime.setStatus('Restored the slide that was on screen before the restart.');
        })
        .catch(() => undefined);
    invoke('media_folders')
      .then((f) => live && setFolders(f))
      .catch((e: unknown) => log('error', String(e)));
    return () => {
      live = false;
    };
  }, [runtime]);

  useEvent('level', (level) => {
    const v = nextShownLevel(levelShown.current, level);
    if (v !== levelShown.current) {
      levelShown.current = v;
      setInputLevel(v);
    }
  });
  useEvent('projector-closed', () => {
    setProjectorOpen(false);
    log('info', 'projector window closed');
  });
  // The output page announced itself: the look and the slide on screen again; its keys come in
  // as key presses of this window.
  useOutputAnswers({
    // The slide last sent to the output, whoever sent it (the Live engine, a page, a command);
    // the engine's own when nothing was broadcast yet.
    current: () => ({ slide: events().store('slide').get() ?? runtime.engine.slide, look: storedLook() }),
    onReady: () => setProjectorOpen(true),
    onKey: (key) => replayKey(key),
    onError: (text) => runtime.setStatus(text),
  });
  useVideoSound(runtime.engine.slide, (text) => runtime.setStatus(text));

  // Keys of the whole window go to the screen's key map unless something on the page takes them.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!routesToScreen(e)) return;
      if (runtime.engine.handleKey(e.key)) e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [runtime]);

  // "Still listening?" while the online engine listens.
  useEffect(() => {
    if (!runtime.listening || runtime.model !== 'deepgram') return;
    const t = setInterval(() => {
      const step = idlePromptStep(keepAliveMark.current, idleDeadline, runtime.now());
      if (step === 'stop') {
        setIdleDeadline(null);
        void stopListening('No one answered “Still listening?”.');
      } else if (step) setIdleDeadline(step.open);
      setTick((n) => n + 1);
    }, 1000);
    return () => clearInterval(t);
  });

  const startListening = async () => {
    keepAliveMark.current = runtime.now();
    runtime.listeningStarted();
    try {
      await invoke('start_listening', { model: runtime.model });
      runtime.health = { ...runtime.health, aliveAt: runtime.now() };
    } catch (e) {
      runtime.listeningStopped();
      runtime.setStatus(String(e));
    }
  };
  const stopListening = async (reason?: string) => {
    runtime.listeningStopped();
    if (reason) runtime.setStatus(reason);
    await invoke('stop_listening', {}).catch((e: unknown) => runtime.setStatus(String(e)));
  };

  const shell: ConsoleShell = {
    runtime,
    translations,
    liveTranslation,
    setLiveTranslation,
    setPage,
    findBox,
  };

  const hint = page === 'service' ? HINT_SERVICE : HINT_OTHER;
  return (
    <Tooltip.Provider delayDuration={300}>
      <ConsoleContext.Provider value={shell}>
        <div className="flex h-full flex-col bg-background text-foreground">
          <Header
            page={page}
            onPage={setPage}
            listening={runtime.listening}
            health={runtime.health}
            now={runtime.now()}
            inputLevel={inputLevel}
            projectorOpen={projectorOpen}
            onListen={() => void (runtime.listening ? stopListening() : startListening())}
          />
          <div className="border-b border-border px-5 py-1.5 text-sm text-muted-foreground" data-testid="status-line">
            {runtime.status || hint}
          </div>
          <main className="min-h-0 flex-1">
            {page === 'console' ? (
              <LivePage />
            ) : page === 'media' ? (
              <section className="p-5">
                <h2 className="mb-2 text-sm uppercase tracking-wide text-muted-foreground">Media folders</h2>
                <ul id="folders" className="space-y-1">
                  {folders.map((f) => (
                    <li key={f.id} data-id={f.id}>
                      {f.name} <span className="text-muted-foreground">({f.kind})</span>
                    </li>
                  ))}
                </ul>
              </section>
            ) : (
              <section className="p-5 text-muted-foreground" data-page={page}>
                {PAGE_NAMES[page]}
              </section>
            )}
          </main>
          <StillListening
            deadline={idleDeadline}
            now={runtime.now()}
            onKeep={() => {
              keepAliveMark.current = runtime.now();
              setIdleDeadline(null);
            }}
            onStop={() => {
              setIdleDeadline(null);
              void stopListening();
            }}
          />
          <Toaster
            position="bottom-right"
            theme={mode}
            toastOptions={{
              style: {
                background: 'var(--popover)',
                color: 'var(--popover-foreground)',
                border: '1px solid var(--border)',
                borderRadius: 'var(--radius)',
              },
            }}
          />
        </div>
      </ConsoleContext.Provider>
    </Tooltip.Provider>
  );
}
