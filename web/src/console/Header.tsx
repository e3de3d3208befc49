import { Tooltip } from 'radix-ui';
import { Mic, MonitorPlay, Square } from 'lucide-react';
import { healthBadge, type BadgeTone, type Health } from '../lib/health';
import { appVersion } from '../version';

export type PageId = 'console' | 'service' | 'media' | 'theme' | 'downloads' | 'settings';

export const PAGES: { value: PageId; label: string }[] = [
  { value: 'console', label: 'Live' },
  { value: 'service', label: 'Service' },
  { value: 'media', label: 'Media' },
  { value: 'theme', label: 'Look' },
  { value: 'downloads', label: 'Bibles' },
  { value: 'settings', label: 'Settings' },
];

const TONE: Record<BadgeTone, string> = {
  neutral: 'bg-muted text-muted-foreground',
  failure: 'bg-destructive text-destructive-foreground',
  warning: 'bg-warning text-primary-foreground',
  live: 'bg-live text-live-foreground',
};

interface Props {
  page: PageId;
  onPage: (p: PageId) => void;
  listening: boolean;
  health: Health;
  now: number;
  inputLevel: number;
  projectorOpen: boolean;
  onListen: () => void;
}

export function Header(p: Props) {
  const badge = healthBadge(p.listening, p.health, p.now);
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
            key={t.value}
            role="tab"
            aria-selected={p.page === t.value}
            data-page={t.value}
            onClick={() => p.onPage(t.value)}
            className={`rounded-md px-3 py-1.5 text-sm ${
              p.page === t.value
                ? 'bg-secondary text-secondary-foreground'
                : 'text-muted-foreground hover:text-foreground'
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
          <Tooltip.Content className="rounded-md bg-popover px-2 py-1 text-xs text-popover-foreground shadow">
            {badge.detail}
          </Tooltip.Content>
        </Tooltip.Portal>
      </Tooltip.Root>
      <div title="Input level" className="h-2 w-24 overflow-hidden rounded-full bg-muted" data-testid="input-meter">
        <div className="h-full bg-live" style={{ width: `${p.inputLevel}%`, transition: 'width 150ms ease' }} />
      </div>
      <span className="flex items-center gap-1.5 text-sm text-muted-foreground" data-testid="projector-state">
        <MonitorPlay className="h-4 w-4" /> {p.projectorOpen ? 'Projector open' : 'Projector closed'}
      </span>
      <button
        onClick={p.onListen}
        data-testid="listen"
        className={`flex items-center gap-1.5 rounded-md px-3 py-1.5 text-sm font-medium ${
          p.listening ? 'bg-destructive text-destructive-foreground' : 'bg-primary text-primary-foreground'
        }`}
      >
        {p.listening ? <Square className="h-4 w-4" /> : <Mic className="h-4 w-4" />}
        {p.listening ? 'Stop' : 'Listen'}
      </button>
    </header>
  );
}
