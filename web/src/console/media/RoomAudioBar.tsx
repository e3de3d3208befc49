import { Pause, Play, Repeat, Square, TrendingDown, Volume2, VolumeX } from 'lucide-react';
import { formatDuration } from '../../lib/media';
import { useStore } from '../../state/store';
import { useConsole } from '../context';
import { roomStore } from './use';

const btn = 'rounded p-1.5 text-muted-foreground hover:bg-secondary hover:text-foreground aria-pressed:text-primary';

// The room player's bar at the bottom of the console, while an item is loaded.
export function RoomAudioBar() {
  const room = useConsole().store(roomStore);
  const s = useStore(room.state, (v) => v);
  if (!s.item) return null;
  const duration = Math.max(1, Math.round(s.duration || 0));
  return (
    <div
      className="flex items-center gap-3 border-t border-border bg-card px-5 py-2 text-sm"
      data-testid="room-audio-bar"
    >
      <span className="max-w-[16rem] truncate font-medium" data-testid="room-audio-title">
        {s.item.title}
      </span>
      <button
        className={btn}
        title={s.playing ? 'Pause' : 'Play'}
        data-testid="room-audio-toggle"
        onClick={() => room.toggle()}
      >
        {s.playing ? <Pause size={16} /> : <Play size={16} />}
      </button>
      <span className="tabular-nums text-xs text-muted-foreground">{formatDuration(s.elapsed)}</span>
      <input
        type="range"
        aria-label="Position"
        className="min-w-24 flex-1"
        min={0}
        max={duration}
        step={1}
        value={Math.min(duration, Math.round(s.elapsed))}
        onChange={(e) => room.seek(Number(e.target.value))}
        data-testid="room-audio-seek"
      />
      <span className="tabular-nums text-xs text-muted-foreground">{formatDuration(s.duration)}</span>
      <button
        className={btn}
        aria-pressed={s.looping}
        title={s.looping ? 'Looping' : 'Loop'}
        data-testid="room-audio-loop"
        onClick={() => room.setLoop(!s.looping)}
      >
        <Repeat size={16} />
      </button>
      <button
        className={btn}
        title={s.muted ? 'Unmute' : 'Mute'}
        data-testid="room-audio-mute"
        onClick={() => room.setMuted(!s.muted)}
      >
        {s.muted ? <VolumeX size={16} /> : <Volume2 size={16} />}
      </button>
      <input
        type="range"
        aria-label="Volume"
        className="w-24"
        min={0}
        max={1}
        step={0.01}
        value={s.volume}
        onChange={(e) => room.setVolume(Number(e.target.value))}
        data-testid="room-audio-volume"
      />
      <button
        className={btn}
        title="Fade out over 4 seconds"
        data-testid="room-audio-fade"
        onClick={() => room.fadeOut(4)}
      >
        <TrendingDown size={16} /> <span className="sr-only">Fade out</span>
      </button>
      <button className={btn} title="Stop" data-testid="room-audio-stop" onClick={() => room.stop()}>
        <Square size={16} />
      </button>
    </div>
  );
}
