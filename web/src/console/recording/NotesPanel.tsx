import { Tooltip } from 'radix-ui';
import { passOnToScreen } from '../../lib/keys';
import { updatedText } from '../../lib/aiSummary';
import { useStore } from '../../state/store';
import { useConsole, useListening } from '../context';
import { sermonStore } from '../notes';
import { recordingStore } from './use';

const small =
  'rounded-md border border-border px-2 py-1 text-xs hover:bg-accent focus:outline-none focus:ring-2 focus:ring-ring';

// The Live page's "Sermon notes": the AI summary when the operator turned it on, else the notes
// made in the page; Copy notes and Summary now in both.
export function NotesPanel() {
  const c = useConsole();
  useStore(c.store(sermonStore).version, (v) => v);
  const enabled = useStore(c.store(recordingStore).llm, (s) => s.enabled);
  return (
    <div className="flex flex-col gap-2 text-sm" data-testid="sermon-notes">
      {enabled ? <AiSummary /> : <LocalNotes />}
      <div className="flex gap-2">
        <button className={small} data-testid="copy-notes" onClick={() => void c.store(recordingStore).copyNotes()}>
          Copy notes
        </button>
        <Tip text="Puts the summary slide on the projector">
          <button className={small} data-testid="summary-now" onClick={() => void c.store(recordingStore).summaryNow()}>
            Summary now
          </button>
        </Tip>
      </div>
    </div>
  );
}

function Tip({ text, children }: { text: string; children: React.ReactNode }) {
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content
          onEscapeKeyDown={passOnToScreen}
          className="rounded-md bg-popover px-2 py-1 text-xs text-popover-foreground shadow"
        >
          {text}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}

function AiSummary() {
  const c = useConsole();
  const recording = useStore(c.store(recordingStore).view, (v) => v.phase === 'recording');
  const model = useStore(c.store(recordingStore).llm, (s) => s.model);
  // "Updated 3 min ago" ages with the listening clock.
  useListening((l) => l.clock);
  const ai = c.store(sermonStore).ai;
  const s = ai.summary;
  let status: React.ReactNode;
  if (ai.busy) status = 'Updating…';
  else if (ai.error) status = <span className="text-destructive">Last update failed: {ai.error}</span>;
  else if (ai.at === 0)
    status = recording
      ? 'The first summary comes after a minute or two of preaching.'
      : 'Starts when you press Listen.';
  else status = updatedText(ai.at, c.now(), model || 'AI');
  return (
    <div className="flex flex-col gap-1.5" data-testid="ai-summary">
      {s?.title && <div className="font-semibold">{s.title}</div>}
      {s?.big_idea && <div className="text-muted-foreground">{s.big_idea}</div>}
      {s && s.points.length > 0 && (
        <ol className="space-y-1.5" data-testid="ai-points">
          {s.points.map((p, i) => (
            <li key={i}>
              <div className="font-medium">
                {i + 1}. {p.point}
              </div>
              {p.detail && <div className="text-xs text-muted-foreground">{p.detail}</div>}
              {p.verses.length > 0 && (
                <div className="mt-0.5 flex flex-wrap gap-1">
                  {p.verses.map((v) => (
                    <Tip key={v} text="Show this verse">
                      <button
                        className="rounded border border-border px-1.5 text-[11px] hover:bg-accent focus:outline-none focus:ring-2 focus:ring-ring"
                        data-testid="ai-verse"
                        data-label={v}
                        onClick={() => void c.store(recordingStore).showSummaryVerse(v)}
                      >
                        {v}
                      </button>
                    </Tip>
                  ))}
                </div>
              )}
            </li>
          ))}
        </ol>
      )}
      <div className="text-xs text-muted-foreground" data-testid="ai-status">
        {status}
      </div>
      {recording && (
        <button
          className={`${small} self-start disabled:opacity-50`}
          disabled={ai.busy}
          data-testid="update-now"
          onClick={() => void c.store(recordingStore).updateNow()}
        >
          Update now
        </button>
      )}
    </div>
  );
}

function LocalNotes() {
  const n = useConsole().store(sermonStore).notes;
  const last = n.notes.slice(-8);
  return (
    <div className="flex flex-col gap-1.5" data-testid="local-notes">
      {n.title && <div className="font-semibold">{n.title}</div>}
      {n.points.length > 0 && (
        <ol className="space-y-0.5">
          {n.points.map((p) => (
            <li key={p.num}>
              {p.num}. {p.text}
            </li>
          ))}
        </ol>
      )}
      {last.length > 0 ? (
        <ul className="space-y-0.5 text-xs text-muted-foreground">
          {last.map((t, i) => (
            <li key={i}>{t}</li>
          ))}
        </ul>
      ) : (
        <p className="text-muted-foreground">
          Key lines and verses collect here. Turn on the AI summary in Settings for a real outline.
        </p>
      )}
    </div>
  );
}
