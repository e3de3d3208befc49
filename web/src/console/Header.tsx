import { Tooltip } from 'radix-ui';
import { passOnToScreen } from '../lib/keys';
import { Mic, Square } from 'lucide-react';
import { healthBadge, type BadgeTone } from '../lib/health';
import { appVersion } from '../version';
import { InputMeter } from './InputMeter';
import { PAGES } from './pages';
import { ProjectorMenu } from './projector/ProjectorMenu';
import { useConsole, useListening, useShellState } from './context';

const TONE: Record<BadgeTone, string> = {
  neutral: 'bg-muted text-muted-foreground',
  failure: 'bg-destructive text-destructive-foreground',
  warning: 'bg-warning text-primary-foreground',
  live: 'bg-live text-live-foreground',
};

// The header: the pages' tabs, the listening badge, the input meter, the projector and Listen.
export function Header() {
  const c = useConsole();
  const page = useShellState((s) => s.page);
  const listening = useListening((l) => l.listening);
  const health = useListening((l) => l.health);
  // Drawn again each second while listening: the badge turns when the model stops answering.
  useListening((l) => l.clock);
  const badge = healthBadge(listening, health, c.now());
  return (
    <header className="flex items-center gap-4 px-5 py-2.5">
      <div className="flex items-center gap-2.5">
        <img src="/logo.svg" alt="" className="h-8 w-8" />
        <div className="leading-tight">
          <h1 className="text-base font-semibold">Orvane</h1>
          <div className="text-[11px] text-muted-foreground">
            Live scripture · <span data-testid="app-version">{appVersion}</span>
          </div>
        </div>
      </div>
      <nav className="flex gap-1" role="tablist" aria-label="Pages">
        {PAGES.map((t) => (
          <button
            key={t.id}
            role="tab"
            aria-selected={page === t.id}
            data-testid={`tab-${t.id}`}
            onClick={() => c.setPage(t.id)}
            className={`rounded-md px-3 py-1.5 text-sm ${
              page === t.id ? 'bg-secondary text-secondary-foreground' : 'text-muted-foreground hover:text-foreground'
            }`}
          >
            {t.label}
          </button>
        ))}
      </nav>
      <div className="flex-1" />
      <Tooltip.Root>
        <Tooltip.Trigger asChild>
          <span
            data-testid="health-badge"
            className={`flex items-center gap-1.5 rounded-full px-2.5 py-1 text-[11px] font-semibold tracking-wide ${TONE[badge.tone]}`}
          >
            {badge.tone === 'live' && (
              <span className="h-1.5 w-1.5 rounded-full bg-current" style={{ animation: 'live-pulse 1.2s infinite' }} />
            )}
            {badge.label}
          </span>
        </Tooltip.Trigger>
        <Tooltip.Portal>
          <Tooltip.Content
            onEscapeKeyDown={passOnToScreen}
            className="rounded-md bg-popover px-2 py-1 text-xs text-popover-foreground shadow"
          >
            {badge.detail}
          </Tooltip.Content>
        </Tooltip.Portal>
      </Tooltip.Root>
      <InputMeter />
      <ProjectorMenu />
      <button
        onClick={() => c.toggleListening()}
        data-testid="listen"
        className={`flex items-center gap-1.5 rounded-md px-3 py-1.5 text-sm font-medium ${
          listening ? 'bg-destructive text-destructive-foreground' : 'bg-primary text-primary-foreground'
        }`}
      >
        {listening ? <Square className="h-4 w-4" /> : <Mic className="h-4 w-4" />}
        {listening ? 'Stop' : 'Listen'}
      </button>
    </header>
  );
}
