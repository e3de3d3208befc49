import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { BottomFollow } from '../../lib/followBottom';
import { isJunk } from '../../lib/text';
import type { TranscriptLine } from './queue';
import { useLiveEngine } from './use';

const heading = 'text-xs font-semibold uppercase tracking-wide text-muted-foreground';

// The Transcript column: what is heard, newest at the bottom and kept in view. The heading with
// its toggle and the timing line stay put; only the lines scroll.
export function TranscriptPanel() {
  const e = useLiveEngine();
  const [view, setView] = useState<'processed' | 'raw'>('processed');
  return (
    <section className="flex min-h-0 flex-col gap-3 border-r border-border p-4" data-testid="transcript">
      <div className="flex items-center justify-between">
        <h2 className={heading}>Transcript</h2>
        <div className="flex rounded-md border border-border text-xs">
          {(['processed', 'raw'] as const).map((v) => (
            <button
              key={v}
              onClick={() => setView(v)}
              className={`px-2 py-0.5 ${view === v ? 'bg-secondary text-secondary-foreground' : 'text-muted-foreground'}`}
            >
              {v === 'processed' ? 'Processed' : 'Raw'}
            </button>
          ))}
        </div>
      </div>
      {/* Each view starts at its newest line. */}
      {view === 'processed' ? (
        <ProcessedLines key="processed" lines={e.lines.slice(-40)} partial={e.partial.text} />
      ) : (
        <RawTexts key="raw" texts={e.raw.slice(-60)} />
      )}
      <div className="font-mono text-[10px] text-muted-foreground" data-testid="timing">
        {e.timing}
      </div>
    </section>
  );
}

function ProcessedLines({ lines, partial }: { lines: TranscriptLine[]; partial: string }) {
  const { box, onScroll, shown } = useFollowNewest(lines);
  return (
    <Lines box={box} onScroll={onScroll}>
      {shown.length === 0 && !partial ? (
        <p className="text-muted-foreground">Speech appears here as it is heard.</p>
      ) : (
        <>
          {shown.map((l, i) => (
            <p key={i} className={l.labels.length ? 'rounded bg-accent px-1.5 text-accent-foreground' : ''}>
              {l.text}
              {l.labels.map((b) => (
                // A reference is read as one piece: "Psalm 73:18" never breaks inside.
                <span
                  key={b}
                  data-testid="label-badge"
                  className="ml-1.5 inline-block whitespace-nowrap rounded bg-primary px-1 text-[10px] text-primary-foreground"
                >
                  {b}
                </span>
              ))}
            </p>
          ))}
          {partial && <p className="italic text-muted-foreground">{partial}…</p>}
        </>
      )}
    </Lines>
  );
}

function RawTexts({ texts }: { texts: string[] }) {
  const { box, onScroll, shown } = useFollowNewest(texts);
  return (
    <Lines box={box} onScroll={onScroll}>
      {shown.length === 0 ? (
        <p className="text-muted-foreground">The unfiltered speech model output appears here.</p>
      ) : (
        shown.map((t, i) => (
          <p key={i} className="font-mono text-xs" style={isJunk(t) ? { opacity: 0.4 } : undefined}>
            {t}
          </p>
        ))
      )}
    </Lines>
  );
}

function Lines({
  box,
  onScroll,
  children,
}: {
  box: RefObject<HTMLDivElement | null>;
  onScroll: () => void;
  children: ReactNode;
}) {
  return (
    <div
      ref={box}
      onScroll={onScroll}
      className="min-h-0 flex-1 space-y-1.5 overflow-y-auto text-sm"
      data-testid="transcript-lines"
    >
      {children}
    </div>
  );
}

// Follows the newest entry while the reader is at the bottom. Scrolled up, the reader keeps the
// entries they were reading: the list is held as it was (new entries would drop the oldest from
// the top and move everything under them) until they come back to the bottom.
function useFollowNewest<T>(items: T[]) {
  const box = useRef<HTMLDivElement | null>(null);
  const follow = useRef(new BottomFollow());
  const [following, setFollowing] = useState(true);
  const [held, setHeld] = useState<T[]>(items);
  // After every render, since any of them may have moved the list under the reader.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- no list: it runs after each render
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const now = follow.current.seen(el);
    if (now !== following) {
      // The reader moved up since the last render: hold what this render drew.
      if (!now) setHeld(items);
      setFollowing(now);
    }
    if (!now) return;
    el.scrollTop = el.scrollHeight;
    follow.current.placedAt(el.scrollTop);
  });
  const onScroll = () => {
    const el = box.current;
    if (!el) return;
    const now = follow.current.seen(el);
    if (now === following) return;
    if (!now) setHeld(items);
    setFollowing(now);
  };
  return { box, onScroll, shown: following ? items : held };
}
