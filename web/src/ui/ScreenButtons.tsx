import { useStore } from '../state/store';
import { useConsole } from '../console/context';

const big = 'flex flex-1 flex-col items-center rounded-lg border border-border py-2 text-sm font-medium';
const on = 'bg-primary text-primary-foreground';

// Blackout, Logo and Hold, as the keys B, L and H work them.
export function ScreenButtons() {
  const screen = useConsole().screen;
  const kind = useStore(screen.view, (v) => v.slide?.kind);
  const hold = useStore(screen.view, (v) => v.hold);
  return (
    <div className="flex gap-2">
      <button
        className={`${big} ${kind === 'blank' ? on : ''}`}
        onClick={() => void screen.toggleScreen('blank')}
        data-testid="blackout"
      >
        Blackout <kbd className="text-[10px] opacity-70">B</kbd>
      </button>
      <button
        className={`${big} ${kind === 'logo' ? on : ''}`}
        title="L or Esc"
        onClick={() => void screen.toggleScreen('logo')}
        data-testid="logo"
      >
        Logo <kbd className="text-[10px] opacity-70">L</kbd>
      </button>
      <button
        className={`${big} ${hold ? 'bg-warning text-primary-foreground' : ''}`}
        onClick={() => screen.setHold(!hold)}
        data-testid="hold"
      >
        {hold ? 'Holding' : 'Hold'} <kbd className="text-[10px] opacity-70">H</kbd>
      </button>
    </div>
  );
}
