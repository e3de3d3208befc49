import { useState } from 'react';
import { SlideView, mergeLook } from '../../slides';
import { emit, type Slide } from '../../bridge';
import { KEYS } from '../../lib/storage';
import { useLatest } from '../../state/hooks';
import { useShell } from '../context';

const SCALE_MIN = 0.6;
const SCALE_MAX = 2.2;

export function nextScale(scale: number, step: number): number {
  return Math.min(SCALE_MAX, Math.max(SCALE_MIN, Math.round((scale + step) * 10) / 10));
}

// The slide on screen in a 16:9 frame, with the saved look's text scale beside it.
export function Preview({ slide }: { slide: Slide | null }) {
  const { runtime } = useShell();
  // What the output window was last sent (every show of this console is broadcast too), so the
  // preview matches the wall whoever put the slide there.
  const broadcast = useLatest('slide');
  const read = () =>
    runtime.prefs.getJson<Record<string, unknown>>(
      KEYS.outputTheme,
      {},
      (v): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v),
    );
  const [look, setLook] = useState(read);
  const scale = typeof look.textScale === 'number' ? look.textScale : 1;
  const change = (step: number) => {
    const next = { ...read(), textScale: nextScale(scale, step) };
    runtime.prefs.setJson(KEYS.outputTheme, next);
    setLook(next);
    // The output window follows every change of the look.
    void emit('output-theme', mergeLook(next) as unknown as Record<string, unknown>).catch(() => undefined);
  };
  return (
    <div className="flex flex-col gap-1.5">
      <div
        className="relative aspect-video overflow-hidden rounded-lg border border-border bg-[#07090e]"
        data-testid="projector-preview"
      >
        <SlideView slide={broadcast ?? slide} look={mergeLook(look)} idleText="Nothing on screen" still />
        <span className="absolute left-2 top-2 rounded bg-live px-1.5 text-[10px] font-bold text-live-foreground">
          LIVE
        </span>
      </div>
      <div className="flex items-center justify-end gap-2 text-xs text-muted-foreground">
        <button onClick={() => change(-0.1)}>Smaller text</button>
        <span>{Math.round(scale * 100)}%</span>
        <button onClick={() => change(0.1)}>Bigger text</button>
      </div>
    </div>
  );
}
