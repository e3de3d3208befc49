// The Settings page's speech-model rules: the list it offers, the status texts the download events
// give, and the one line under the list.
import type { ModelProgress } from '../bridge';

interface ModelChoice {
  id: string;
  label: string;
}
interface ModelGroup {
  heading: string;
  models: ModelChoice[];
}

// The three groups, best first; the streaming entries only when the core has that engine.
export function modelGroups(streaming: boolean): ModelGroup[] {
  const only = (ok: boolean, m: ModelChoice) => (ok ? [m] : []);
  return [
    {
      heading: 'Best · verses in about a second',
      models: [
        ...only(streaming, { id: 'nemotron-160', label: 'Nemotron · on this computer, free, offline' }),
        { id: 'deepgram', label: 'Deepgram · online, paid, needs good internet' },
      ],
    },
    {
      heading: 'Better · 2 to 3 seconds',
      models: [
        { id: 'small.en', label: 'Whisper small · most accurate Whisper' },
        ...only(streaming, { id: 'nemotron-560', label: 'Nemotron light · for slower computers' }),
      ],
    },
    {
      heading: 'Good · older or slower computers',
      models: [
        { id: 'base.en', label: 'Whisper base · balanced' },
        { id: 'tiny.en', label: 'Whisper tiny · lightest' },
      ],
    },
  ];
}

const MiB = 1048576;

export function progressMb(loaded: number, total: number): string {
  return `${Math.round(loaded / MiB)} / ${Math.round(total / MiB)} MB`;
}

// The status text a "model-progress" payload gives, and whether it is an error to log. A progress
// report without a total leaves the text as it was (null).
export function progressStatus(p: ModelProgress): { text: string; error: boolean } | null {
  switch (p.status) {
    case 'progress':
      return p.total ? { text: `downloading ${progressMb(p.loaded, p.total)}`, error: false } : null;
    case 'error':
      return { text: `error: ${p.error || 'download failed'}`, error: true };
    default:
      return { text: String(p.status), error: false };
  }
}

export function readyStatus(id: string): string {
  return `ready · ${id} (native)`;
}

// Whether a "model-ready" id answers the model the line follows ("deepgram" is ready as
// "deepgram" or "deepgram (add the API key)").
export function readyFor(id: string, model: string): boolean {
  return id === model || id.startsWith(`${model} (`);
}

// The line under the list: the status, else what Load would do; then the quote matching status.
export function modelLine(status: string, model: string, quoteStatus: string): string {
  const shown =
    status ||
    (model === 'deepgram' ? 'Online: nothing to download.' : 'Press Load once to download or check the model.');
  return `${shown} · quote matching: ${quoteStatus}`;
}

// The online key block: the saved notice, the entry while replacing a saved key, or the entry.
type KeyBlock = 'saved' | 'replacing' | 'entry';

export function keyBlock(stored: boolean, replacing: boolean): KeyBlock {
  if (!stored) return 'entry';
  return replacing ? 'replacing' : 'saved';
}

// What the recordings text names as the audio file: the Linux core compresses to audio.m4a only
// when it finds the media converter, else it keeps audio.wav.
export function recordingsText(converter: boolean): string {
  const audio = converter ? 'audio.m4a' : 'audio.wav';
  return `Every time you press Listen, the service is recorded. Stop saves the recording (${audio}), transcript.txt, summary.md and verses.md in a folder named by date and time.`;
}
