import { useListening } from './context';

// The microphone's level; the one part of the header that follows the level events.
export function InputMeter() {
  const level = useListening((l) => l.level);
  return (
    <div title="Input level" className="h-2 w-24 overflow-hidden rounded-full bg-muted" data-testid="input-meter">
      <div className="h-full bg-live" style={{ width: `${level}%`, transition: 'width 150ms ease' }} />
    </div>
  );
}
