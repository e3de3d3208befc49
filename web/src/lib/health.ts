// The listening health badge, the input meter and the "Still listening?" timing, as pure
// functions of the state and the time so that the page renders them and the tests table them.

export interface Health {
  lag: number;
  error: string;
  errorAt: number;
  aliveAt: number;
  okAt: number;
}

export const initialHealth: Health = { lag: 0, error: '', errorAt: 0, aliveAt: 0, okAt: 0 };

export type BadgeTone = 'neutral' | 'failure' | 'warning' | 'live';

interface Badge {
  label: string;
  tone: BadgeTone;
  detail: string;
}

const SILENCE_MS = 6000;
const LAG_LIMIT_S = 3;

export function healthBadge(listening: boolean, h: Health, now: number): Badge {
  if (!listening) return { label: 'IDLE', tone: 'neutral', detail: 'Not listening' };
  if (h.error !== '' && h.errorAt > h.okAt) return { label: 'NOT TRANSCRIBING', tone: 'failure', detail: h.error };
  const silent = now - h.aliveAt;
  if (silent > SILENCE_MS)
    return {
      label: 'NOT TRANSCRIBING',
      tone: 'failure',
      detail: `The speech model has not answered for ${Math.round(silent / 1000)} s`,
    };
  if (h.lag > LAG_LIMIT_S)
    return { label: `BEHIND ${Math.round(h.lag)} s`, tone: 'warning', detail: 'Transcription trails live audio' };
  return { label: 'LISTENING', tone: 'live', detail: 'Transcription keeping up' };
}

export function onSttHealth(h: Health, payload: { lag_s: number; error: string | null }, now: number): Health {
  const next = { ...h, lag: payload.lag_s, aliveAt: now };
  if (payload.error != null) return { ...next, error: payload.error, errorAt: now };
  return { ...next, okAt: now };
}

export function healthAtStart(now: number): Health {
  return { lag: 0, error: '', errorAt: 0, aliveAt: now, okAt: now };
}

// The meter's width in percent; the shown value moves only on a change of 3 points or more.
export function levelPercent(level: number): number {
  const v = Math.round(level * 900);
  return Math.max(0, Math.min(100, Number.isFinite(v) ? v : 0));
}

// A lit meter reads as a live microphone: it shows nothing while not listening (a level the
// engine sent just before it heard of Stop arrives after it), and silence always reaches 0.
export function nextShownLevel(shown: number, level: number, listening: boolean): number {
  if (!listening) return 0;
  const v = levelPercent(level);
  return v === 0 || Math.abs(v - shown) >= 3 ? v : shown;
}

// --- "Still listening?" ---------------------------------------------------------------------------

const KEEP_ALIVE_MS = 60 * 60 * 1000;
const PROMPT_MS = 5 * 60 * 1000;

type PromptStep = { open: number } | 'stop' | null;

// One tick of the once-a-second timer of online listening: open the prompt (its deadline), stop
// listening, or nothing.
export function idlePromptStep(keepAliveMark: number, deadline: number | null, now: number): PromptStep {
  if (deadline == null) return now - keepAliveMark >= KEEP_ALIVE_MS ? { open: now + PROMPT_MS } : null;
  return now >= deadline ? 'stop' : null;
}

export function remainingText(deadline: number, now: number): string {
  const s = Math.max(0, Math.ceil((deadline - now) / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
