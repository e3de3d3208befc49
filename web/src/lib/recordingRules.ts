// The recording flow's decisions: whether Listen asks to continue the last recording, the
// question's text, the name of a new recording, when a sermon item continues without asking,
// and what Stop says.
import type { LastSession } from '../bridge';

const ASK_WITHIN_S = 8 * 3600;
const ASK_MIN_AUDIO_S = 5;
export const SERMON_ITEM_CONTINUES_MS = 6 * 3600 * 1000;

// A recording of this service worth continuing: ended under 8 hours ago, over 5 s of audio.
export function offersContinue(last: LastSession | null): last is LastSession {
  return last != null && last.age_s < ASK_WITHIN_S && last.audio_s > ASK_MIN_AUDIO_S;
}

// "2026-12-13_10-30" reads "2026-12-13 at 10:30".
export function recordingName(folder: string): string {
  return folder.replace('_', ' at ').replace(/-(\d\d)$/, ':$1');
}

export function continueText(last: LastSession): string {
  const minutes = Math.round(last.audio_s / 60);
  const ended = last.age_s < 120 ? 'just now' : `${Math.round(last.age_s / 60)} min ago`;
  return `The last recording (${recordingName(last.name)}, ${minutes} min) ended ${ended}.`;
}

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

// YYYY-MM-DD_HH-MM in local time.
export function newRecordingName(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}_${pad2(d.getHours())}-${pad2(d.getMinutes())}`;
}

export interface RecordingRecord {
  // Empty until the core names the folder ("session-dir").
  dir: string;
  name: string;
  startedAt: number;
}

// A sermon item going live continues this console's own recording of the last 6 hours without
// asking; otherwise it acts as Listen.
export function sermonItemFolder(record: RecordingRecord | null, now: number): string | null {
  if (!record || record.dir === '' || now - record.startedAt >= SERMON_ITEM_CONTINUES_MS) return null;
  return record.dir;
}

interface StopTexts {
  status: string;
  notice: { kind: 'warning' | 'success'; text: string } | null;
}

export function stopTexts(reason: string | undefined, folder: boolean): StopTexts {
  const base = reason ? `${reason} Stopped listening to save Deepgram charges.` : 'Stopped.';
  if (!folder) return { status: base, notice: null };
  return {
    status: `${base} Saved the recording, transcript and summary.`,
    notice: reason
      ? { kind: 'warning', text: `${base} Press Listen to continue the same service.` }
      : { kind: 'success', text: 'Session saved: audio, transcript and summary' },
  };
}
