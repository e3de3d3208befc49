import { useRef, useState } from 'react';
import { Download } from 'lucide-react';
import type { VerseHit } from '../../bridge';
import { Answers } from '../../lib/latest';
import { useStore } from '../../state/store';
import { useConsole, useLists } from '../context';
import { findVerses } from './api';
import { NotesPanel } from '../recording';
import { Preview } from '../../ui/Preview';
import { ScreenButtons } from '../../ui/ScreenButtons';
import { TranscriptPanel } from './Transcript';
import { QUOTE_DELAY_MS, type Detection } from './queue';
import { liveStore, useLiveEngine, useLiveTranslation } from './use';

const panel = 'flex min-h-0 flex-col gap-3 overflow-y-auto border-border p-4';
const heading = 'text-xs font-semibold uppercase tracking-wide text-muted-foreground';

// The Live page: transcript on the left, the screen and its queue in the middle, finding and
// re-showing verses on the right. What it shows is read from the live engine at render, after
// the engine's coalesced change, and from the screen's store.
export function LivePage() {
  return (
    <div
      className="grid h-full"
      style={{ gridTemplateColumns: 'minmax(260px, 1fr) minmax(420px, 2fr) minmax(260px, 1fr)' }}
    >
      <TranscriptPanel />
      <LiveColumn />
      <SideColumn />
    </div>
  );
}

function LiveColumn() {
  return (
    <section className={panel} data-testid="live-column">
      <Preview />
      <ScreenButtons />
      <DetectedVerses />
    </section>
  );
}

function DetectedVerses() {
  const c = useConsole();
  const e = useLiveEngine();
  const hold = useStore(c.screen.view, (v) => v.hold);
  const now = c.now();
  const pending = e.queue.filter((q) => q.status === 'pending');
  return (
    <div className="flex flex-col gap-2" data-testid="detected">
      <h2 className={`${heading} flex items-center gap-2`}>
        {hold ? (
          <>
            Waiting for you · click or press Enter to show
            <span className="rounded bg-warning px-1 text-[10px] text-primary-foreground">HOLD</span>
          </>
        ) : (
          'Detected verses'
        )}
      </h2>
      {pending.length === 0 ? (
        <p className="text-sm text-muted-foreground">
          {hold
            ? 'Verses the preacher names will wait here.'
            : 'Verses go straight to the screen. Quote matches wait here for a moment first.'}
        </p>
      ) : (
        pending.map((q) => <QueuedVerse key={q.id} q={q} hold={hold} now={now} onShow={() => e.fireNow(q)} />)
      )}
    </div>
  );
}

function QueuedVerse({
  q,
  hold,
  now,
  onShow,
}: {
  q: Detection;
  hold: boolean;
  now: number;
  onShow: () => Promise<void>;
}) {
  const progress = q.kind === 'quote' ? Math.max(0, Math.min(1, 1 - (q.fireAt - now) / QUOTE_DELAY_MS)) : 1;
  return (
    <button
      title="Show now"
      data-label={q.label}
      onClick={() => void onShow()}
      className={`rounded-lg border p-2.5 text-left ${hold ? 'border-dashed border-warning' : 'border-border'}`}
    >
      <div className="flex items-center gap-2 text-sm font-semibold">
        {q.label}
        <span className="rounded bg-secondary px-1 text-[10px] font-normal text-secondary-foreground">
          {q.kind === 'quote' ? 'quote' : 'reference'}
        </span>
      </div>
      <div className="my-1 h-1 overflow-hidden rounded bg-muted">
        <div className="h-full bg-primary" style={{ width: `${progress * 100}%` }} />
      </div>
      <div className="line-clamp-2 text-xs text-muted-foreground">{q.hit.text}</div>
    </button>
  );
}

interface FindQuestion {
  text: string;
  translation: string;
}

function SideColumn() {
  const c = useConsole();
  const e = useLiveEngine();
  const translations = useLists((l) => l.translations);
  const [liveTranslation, setLiveTranslation] = useLiveTranslation();
  const [text, setText] = useState('');
  const [results, setResults] = useState<VerseHit[]>([]);
  // Each answer is tied to the text and translation it answers: the list shows the newest one's,
  // and Enter the first hit for exactly what the box holds when it is pressed.
  const answers = useRef(new Answers<FindQuestion, VerseHit[]>((q) => findVerses(q.text, q.translation)));
  const question = (value: string): FindQuestion => ({
    text: value,
    translation: c.store(liveStore).translation.get(),
  });
  // A failed show reaches the page's unhandled-rejection hook, which logs it.
  const show = (hit: VerseHit) => void e.showHit(hit, null);

  const find = (value: string) => {
    setText(value);
    if (value.trim() === '') {
      answers.current.cancel();
      setResults([]);
      return;
    }
    answers.current.ask(question(value), setResults).catch(() => undefined);
  };

  // The text is read from the box itself: a paste or a fast typist's Enter may come before the page
  // has drawn the last keystroke. The answer may still be on its way; the verse takes its turn on
  // the screen now, so a key pressed after Enter acts after it.
  const enter = (value: string) => {
    if (value.trim() === '') return;
    void e.showWhenFound(answers.current.answerFor(question(value)).then((hits) => hits[0] ?? null));
  };

  return (
    <section className={`${panel} border-l`} data-testid="side">
      <h2 className={heading}>Find a verse</h2>
      <input
        ref={(el) => {
          c.findBox.current = el;
        }}
        value={text}
        data-testid="find-verse"
        placeholder="john 3 16 · psalm 91 1-2"
        onChange={(ev) => find(ev.target.value)}
        onKeyDown={(ev) => {
          if (ev.key !== 'Enter') return;
          ev.preventDefault();
          enter(ev.currentTarget.value);
        }}
        className="rounded-md border border-input bg-transparent px-2.5 py-1.5 text-sm outline-none focus:border-ring"
      />
      <div className="space-y-1" data-testid="find-results">
        {results.map((h, i) => (
          <button
            key={`${h.label}-${i}`}
            data-label={h.label}
            onClick={() => show(h)}
            className={`block w-full rounded-md px-2 py-1 text-left text-sm ${i === 0 ? 'bg-accent text-accent-foreground' : ''}`}
          >
            <div className="font-medium">{h.label}</div>
            <div className="line-clamp-2 text-xs text-muted-foreground">{h.text}</div>
          </button>
        ))}
      </div>

      <div className="flex items-center justify-between">
        <h2 className={heading}>Translation</h2>
        <button title="Import a translation" onClick={() => c.setPage('bibles')} className="text-muted-foreground">
          <Download className="h-4 w-4" />
        </button>
      </div>
      <select
        value={liveTranslation}
        onChange={(ev) => setLiveTranslation(ev.target.value)}
        className="rounded-md border border-input bg-transparent px-2 py-1 text-sm"
        data-testid="translation"
      >
        {translations.map((t) => (
          <option key={t.id} value={t.id}>
            {t.abbrev && t.abbrev !== t.name ? `${t.abbrev} · ${t.name}` : t.name}
          </option>
        ))}
      </select>

      <h2 className={heading}>Shown recently</h2>
      {e.shown.length === 0 ? (
        <p className="text-sm text-muted-foreground">Verses shown appear here. Click to show again.</p>
      ) : (
        <div className="flex flex-wrap gap-1.5" data-testid="shown">
          {[...e.shown].reverse().map((s, i) => (
            <button
              key={`${s.label}-${i}`}
              onClick={() => show(s.hit)}
              className="whitespace-nowrap rounded border border-border px-1.5 text-xs"
            >
              {s.label}
            </button>
          ))}
        </div>
      )}

      <h2 className={heading}>Sermon notes</h2>
      <NotesPanel />
    </section>
  );
}
