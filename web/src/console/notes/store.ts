// The sermon notes of the recording in hand: the local notes, the recording's own lists (every
// verse shown, every final line) and the AI summary's state. The Live engine feeds it through
// its notes and recording hooks; the recording flow resets it, loads a continued recording's
// earlier part into it, and holds it steady while a start is being answered.
import type { SessionContents } from '../../bridge';
import {
  SummaryUpdater,
  transcriptWords,
  type AiState,
  type SessionLine,
  type SessionVerse,
  type SummaryRequest,
} from '../../lib/aiSummary';
import {
  cloneNotes,
  emptyNotes,
  keyLine,
  addNote,
  titleAndOutline,
  verseShown,
  verseWithdrawn,
  type SermonNotes,
} from '../../lib/sermonNotes';
import { RenderScheduler } from '../../lib/rerender';
import { isJunk, stripAnnotations } from '../../lib/text';
import { Store } from '../../state/store';
import type { NotesHooks, RecordingHooks } from '../live';

interface SermonDeps {
  now: () => number;
  complete: (req: SummaryRequest) => Promise<string>;
  log: (message: string) => void;
  timer?: (fn: () => void, ms: number) => unknown;
}

// Where the recording's clock stands: seconds of earlier audio the core continues after, and
// when this run began (milliseconds), so a line's time is the one the core gives it.
interface Timeline {
  base: number;
  runStart: number;
}

type Change = () => void;

export class SermonStore {
  notes: SermonNotes = emptyNotes();
  verses: SessionVerse[] = [];
  lines: SessionLine[] = [];
  readonly updater: SummaryUpdater;
  timeline: Timeline = { base: 0, runStart: 0 };
  // The last lines of a continued recording's earlier part, for the title guess.
  earlierTexts: string[] = [];
  // Bumped once per coalesced change; the panel reads the store after it.
  readonly version = new Store(0);
  private readonly scheduler: RenderScheduler;
  // While a start is being answered every change is also written down, so that a start that
  // turns out to open a new recording can begin the new notes with what was heard meanwhile.
  private journal: Change[] | null = null;

  constructor(private readonly d: SermonDeps) {
    this.updater = new SummaryUpdater({ now: d.now, complete: d.complete, log: d.log });
    this.scheduler = new RenderScheduler(d.timer);
    this.scheduler.subscribe(() => this.version.set(this.version.get() + 1));
  }

  get ai(): AiState {
    return this.updater.ai;
  }

  changed = (): void => this.scheduler.request();

  private apply(change: Change): void {
    change();
    this.journal?.push(change);
    this.changed();
  }

  // Seconds into the recording now.
  private t(at: number): number {
    return this.timeline.base + Math.max(0, at - this.timeline.runStart) / 1000;
  }

  readonly notesHooks: NotesHooks = {
    titleAndOutline: (text) => {
      let messages: string[] = [];
      this.apply(() => {
        messages = titleAndOutline(this.notes, text);
      });
      return messages;
    },
    keyLine: (text) => this.apply(() => keyLine(this.notes, text)),
    followNote: (text) => this.apply(() => addNote(this.notes, text)),
    verseShown: (label, text, trigger) => this.apply(() => verseShown(this.notes, label, text, trigger)),
    forgetLabel: (label) => this.apply(() => verseWithdrawn(this.notes, label)),
  };

  // A line's time is reckoned when it is applied, so a line heard while a new recording was
  // starting gets that recording's time once the start is answered.
  readonly recordingHooks: RecordingHooks = {
    verseShown: (e) =>
      this.apply(() => {
        this.verses.push({ ...e, t: this.t(e.at) });
      }),
    transcript: (e) =>
      this.apply(() => {
        this.lines.push({ t: this.t(e.at), text: e.text });
      }),
  };

  words(): number {
    return transcriptWords(this.lines);
  }

  // --- across a start ----------------------------------------------------------------------------

  beginStart(): void {
    this.journal = [];
  }

  // The start answered anything but a new recording: everything stays as it is.
  keep(): void {
    this.journal = null;
  }

  private replay(timeline: Timeline): void {
    const meanwhile = this.journal ?? [];
    this.journal = null;
    this.timeline = timeline;
    for (const change of meanwhile) change();
    this.changed();
  }

  // A new recording: fresh notes, lists and AI state, holding what the new run sent meanwhile.
  startNew(timeline: Timeline): void {
    this.notes = emptyNotes();
    this.verses = [];
    this.lines = [];
    this.earlierTexts = [];
    this.updater.reset();
    this.replay(timeline);
  }

  // The recording in memory goes on: only its clock moves to the new run's.
  continueWith(timeline: Timeline): void {
    this.journal = null;
    this.timeline = timeline;
    this.changed();
  }

  // A recording continued without its notes in memory (a restart, the last recording of another
  // run, or a console page that came up while it records): its earlier part is read back from the
  // core's files. The notes are made again from its transcript; the verse log from the folder's
  // own log of the verses shown, each with the line said last before it went up (a folder from
  // before that log has only its verse slides to go by). `ageS` is how long ago its audio last
  // grew, for the wall-clock times; `nameOf` gives a translation its one name.
  startFrom(
    contents: SessionContents,
    ageS: number,
    now: number,
    timeline: Timeline,
    nameOf: (translation: string) => string = (t) => t,
  ): void {
    const notes = emptyNotes();
    const lines: SessionLine[] = [];
    const verses: SessionVerse[] = [];
    const endedAt = now - ageS * 1000;
    const wall = (t: number) => endedAt - Math.max(0, contents.audio_s - t) * 1000;
    type Shown = { label: string; translation: string; text: string };
    type Ev = { t: number; line?: string; verse?: Shown };
    const shown: Ev[] = contents.verses
      ? contents.verses.map((v) => ({
          t: Number(v.t) || 0,
          verse: { label: String(v.label ?? ''), translation: String(v.translation ?? ''), text: String(v.text ?? '') },
        }))
      : contents.slides
          .filter((x) => x.kind === 'verse')
          .map((x) => ({ t: Number(x.t) || 0, verse: { label: x.title, translation: x.sub, text: x.body } }));
    const events: Ev[] = [
      ...contents.transcript.map((l) => ({ t: Number(l.t) || 0, line: String(l.text ?? '') })),
      ...shown,
    ].sort((a, b) => a.t - b.t);
    let lastLine = '';
    for (const e of events) {
      if (e.line !== undefined) {
        const text = stripAnnotations(e.line);
        if (text === '' || isJunk(text)) continue;
        lines.push({ t: e.t, text });
        titleAndOutline(notes, text);
        keyLine(notes, text);
        lastLine = text;
      } else if (e.verse) {
        const v = e.verse;
        verses.push({ t: e.t, at: wall(e.t), label: v.label, translation: nameOf(v.translation), text: v.text });
        verseShown(notes, v.label, v.text, lastLine);
      }
    }
    this.notes = notes;
    this.lines = lines;
    this.verses = verses;
    this.earlierTexts = lines.slice(-80).map((l) => l.text);
    this.updater.reset();
    this.replay(timeline);
  }

  snapshot(): { notes: SermonNotes; verses: SessionVerse[]; lines: SessionLine[] } {
    return { notes: cloneNotes(this.notes), verses: [...this.verses], lines: [...this.lines] };
  }
}
