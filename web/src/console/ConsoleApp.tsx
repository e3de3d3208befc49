import { useEffect, useMemo } from 'react';
import { Tooltip } from 'radix-ui';
import { Toaster } from 'sonner';
import { routesToScreen } from '../lib/keys';
import { shownSlides } from '../slides';
import { useStore } from '../state/store';
import { Header } from './Header';
import { pageOf } from './pages';
import { replayKey, useOutputAnswers } from './projector/answers';
import { ConsoleContext, useConsole, useListening, usePreferences, useShellState } from './context';
import { Console } from './shell';
import { StillListening } from './StillListening';
import { ConsoleDialogs } from './dialogs';
import { RoomAudioBar } from './media/RoomAudioBar';
import { ContinueDialog } from './recording/ContinueDialog';
import { TranslationDetails } from './bibles/TranslationDetails';
import { SetupDialog } from './setup/SetupDialog';
import { roomStore } from './media/use';
import { log } from './notices';
import { RenderBoundary } from '../ui/RenderBoundary';

// The console's root: the header with the pages, the status line, notices, the dialogs that stay
// mounted whatever the page, and the page shown. It re-renders only when the page changes; each
// part reads the state it shows itself.
export function ConsoleApp({ console: given }: { console?: Console } = {}) {
  const c = useMemo(() => given ?? new Console(), [given]);

  useEffect(() => {
    const stop = c.start();
    c.findBox.current?.focus();
    return stop;
  }, [c]);

  // The output page announced itself: the look and the slide on screen again; its keys come in
  // as key presses of this window.
  useOutputAnswers({
    // The slide last sent to the output, whoever sent it (the screen, a page, a command); the
    // screen's own when nothing was broadcast yet.
    current: () => ({
      slide: shownSlides().get() ?? c.screen.slide,
      look: c.look.effective(),
    }),
    onReady: () => c.shell.update({ projectorOpen: true }),
    onKey: (key) => replayKey(key),
    onError: (text) => c.setStatus(text),
  });

  // Keys of the whole window go to the screen's key map unless something on the page takes them.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!routesToScreen(e)) return;
      if (c.screen.handleKey(e.key)) e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [c]);

  return (
    <Tooltip.Provider delayDuration={300}>
      <ConsoleContext.Provider value={c}>
        <div className="flex h-full flex-col bg-background text-foreground">
          <Header />
          <StatusLine />
          <main className="min-h-0 flex-1">
            <PageShown />
          </main>
          <RoomAudioBar />
          <ListeningPrompt />
          <ConsoleDialogs />
          <ContinueDialog />
          <TranslationDetails />
          <SetupDialog />
          <Notices />
        </div>
      </ConsoleContext.Provider>
    </Tooltip.Provider>
  );
}

function StatusLine() {
  const status = useShellState((s) => s.status);
  const hint = useShellState((s) => pageOf(s.page).hint);
  return (
    <div className="border-b border-border px-5 py-1.5 text-sm text-muted-foreground" data-testid="status-line">
      {status || hint}
    </div>
  );
}

function PageShown() {
  const page = pageOf(useShellState((s) => s.page));
  const Shown = page.component;
  // A page that fails to draw takes only itself down: the header, tabs, status line, screen keys
  // and the other pages keep working, and switching pages or its button draws it again.
  return (
    <div className="h-full" data-testid={`page-${page.id}`}>
      <RenderBoundary
        key={page.id}
        name={`the ${page.label} page`}
        onError={(message) => log('error', message)}
        fallback={(reload) => <PageFailed label={page.label} reload={reload} />}
      >
        <Shown />
      </RenderBoundary>
    </div>
  );
}

function PageFailed({ label, reload }: { label: string; reload: () => void }) {
  return (
    <div className="flex h-full items-center justify-center p-8" data-testid="page-failed">
      <div className="max-w-md rounded-lg border border-border bg-card p-6 text-card-foreground">
        <h2 className="text-base font-semibold">The {label} page could not be drawn.</h2>
        <p className="mt-2 text-sm text-muted-foreground">
          The rest of the console keeps working, and so do the screen keys. What went wrong is in the log.
        </p>
        <button
          type="button"
          className="mt-4 rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground"
          data-testid="page-reload"
          onClick={reload}
        >
          Reload the {label} page
        </button>
      </div>
    </div>
  );
}

function ListeningPrompt() {
  const c = useConsole();
  const deadline = useShellState((s) => s.idleDeadline);
  // The countdown is drawn again each second.
  useListening((l) => l.clock);
  return (
    <StillListening
      deadline={deadline}
      now={c.now()}
      onKeep={() => c.keepListening()}
      onStop={() => c.stopFromPrompt()}
    />
  );
}

function Notices() {
  const mode = usePreferences((p) => p.mode);
  // Notices stand above the room player's bar while it shows, never over its controls.
  const roomBar = useStore(useConsole().store(roomStore).state, (v) => v.item !== null);
  return (
    <Toaster
      position="bottom-right"
      offset={roomBar ? { bottom: 72, right: 24 } : undefined}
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
  );
}
