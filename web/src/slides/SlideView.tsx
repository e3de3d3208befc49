import { Component, useEffect, useLayoutEffect, useMemo, useRef, type CSSProperties, type ReactNode } from 'react';
import { invoke, type Slide } from '../bridge';
import { BackgroundVideo } from './BackgroundVideo';
import { TextShadow } from './TextShadow';
import { VideoSlide } from './VideoSlide';
import {
  backgroundLayers,
  boxBackground,
  churchNameOf,
  cornerDraws,
  textScaleOf,
  type BackgroundLayers,
  type OutputTheme,
} from './look';
import { isLookColour } from './paint';
import { letterRuns } from './lettering';
import { checkSlide, describeRefusal, type SummaryBody } from './payload';
import { sizeClass, summaryDensity, summaryLines } from './text';
import './slides.css';

interface SlideViewProps {
  slide?: Slide | null;
  look?: Partial<OutputTheme> | null;
  // Shown when there is no slide; the product name when none is given.
  idleText?: string | null;
  // Previews: no video plays (a video slide shows one frame, a video background its poster).
  still?: boolean;
  // A video slide whose file cannot be played shows the look's background; this hears why.
  onVideoFailed?: (src: string, reason: string) => void;
}

// Refusals and render failures go to the log once each, however many previews draw the slide.
const reported = new Set<string>();
function report(message: string) {
  if (reported.has(message)) return;
  if (reported.size > 100) reported.clear();
  reported.add(message);
  try {
    void invoke('log_event', { level: 'error', message }).catch(() => undefined);
  } catch {
    // Outside the shell there is no log to write to.
  }
}

// One slide filling its parent box, drawn the same at every size.
export function SlideView(props: SlideViewProps) {
  return (
    <SlideBoundary resetKey={props.slide} idleText={props.idleText}>
      <SlideBody {...props} />
    </SlideBoundary>
  );
}

function SlideBody({ slide, look, idleText, still = false, onVideoFailed }: SlideViewProps) {
  const checked = useMemo(() => (slide == null ? null : checkSlide(slide)), [slide]);
  const refusal = checked && !checked.ok ? describeRefusal(slide, checked.error) : null;
  useEffect(() => {
    if (refusal) report(refusal);
  }, [refusal]);
  if (!checked || !checked.ok) return <Idle text={idleText} />;
  const s = checked.slide;
  if (s.kind === 'video')
    return (
      <VideoSlide
        key={s.body + (still ? '#still' : '')}
        src={s.body}
        still={still}
        failed={<Backdrop look={look ?? null} still={still} />}
        onFailed={onVideoFailed && ((reason) => onVideoFailed(s.body, reason))}
      />
    );
  if (s.kind === 'blank') return <div className="slide slide-blank" data-kind="blank" />;
  return <Drawn slide={s} summary={checked.summary} look={look ?? null} still={still} />;
}

// Every slide is laid out on a stage of one fixed width and scaled to its box. Text does not
// scale in proportion to its size (each glyph's advance is fitted to whole pixels at the size it
// is set in), so a line laid out at thumbnail size breaks at other words than the same line at
// projector size; laid out once at this width, every preview breaks its lines where the wall does.
const STAGE_WIDTH = 1920;

// The stage's scale and height for a box: its width is always STAGE_WIDTH, its height keeps the
// box's proportions. Null for a box that is not laid out.
function stageFit(width: number, height: number): { scale: number; height: number } | null {
  if (!(width > 0) || !(height > 0)) return null;
  const scale = width / STAGE_WIDTH;
  return { scale, height: height / scale };
}

// Written to the stage's style directly, before the first paint and on every resize of the box,
// so resizing a preview never draws the slide again.
function useStage() {
  const box = useRef<HTMLDivElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const b = box.current;
    const st = stage.current;
    if (!b || !st) return;
    const apply = (w: number, h: number) => {
      const fit = stageFit(w, h);
      if (!fit) return;
      st.style.height = `${fit.height}px`;
      st.style.transform = `scale(${fit.scale})`;
    };
    apply(b.offsetWidth, b.offsetHeight);
    if (typeof ResizeObserver === 'undefined') return;
    // The observer reports the box's layout size (fractional, and unaffected by transforms of
    // the page around it, such as a dialog opening).
    const observer = new ResizeObserver((entries) => {
      const r = entries[entries.length - 1].contentRect;
      apply(r.width, r.height);
    });
    observer.observe(b);
    return () => observer.disconnect();
  }, []);
  return { box, stage };
}

function Box({
  className,
  kind,
  style,
  under,
  children,
}: {
  className: string;
  kind: string;
  style?: CSSProperties;
  under?: ReactNode;
  children: ReactNode;
}) {
  const { box, stage } = useStage();
  return (
    <div ref={box} className={className} data-kind={kind} style={style}>
      {under}
      <div ref={stage} className="slide-stage">
        {children}
      </div>
    </div>
  );
}

function Idle({ text }: { text?: string | null }) {
  return (
    <Box className="slide slide-idle" kind="idle">
      <div className="slide-content">
        <div className="idle-text">{text || 'Orvane'}</div>
      </div>
    </Box>
  );
}

function boxStyle(look: Partial<OutputTheme> | null): CSSProperties {
  const style: Record<string, string | number> = { '--ts': textScaleOf(look) };
  if (!look) return style as CSSProperties;
  const bg = boxBackground(look);
  if (bg) style.background = bg;
  // A colour that is no colour leaves the stylesheet's own (a look may come from another computer).
  if (isLookColour(look.textColor)) style['--slide-fg'] = look.textColor;
  if (isLookColour(look.accent)) style['--slide-accent'] = look.accent;
  return style as CSSProperties;
}

function Drawn({
  slide,
  summary,
  look,
  still,
}: {
  slide: Slide;
  summary?: SummaryBody;
  look: Partial<OutputTheme> | null;
  still: boolean;
}) {
  const kind = slide.kind === 'logo' || slide.kind === 'text' || slide.kind === 'summary' ? slide.kind : 'verse';
  const density = kind === 'summary' && summary?.kind === 'points' ? summaryDensity(summary.points) : '';
  const layers = backgroundLayers(look, still);
  const classes = ['slide', `slide-${kind}`, density, look?.font === 'sans' ? 'font-sans-main' : '']
    .filter(Boolean)
    .join(' ');
  // The background layers cover the box itself; the text and the corners are on the stage.
  return (
    <Box className={classes} kind={kind} style={boxStyle(look)} under={<Layers layers={layers} />}>
      {layers.video && <TextShadow slide={slide} look={look} />}
      {kind !== 'logo' && <Corners look={look} />}
      <div className="slide-content">{content(kind, slide, summary, look)}</div>
    </Box>
  );
}

function Layers({ layers }: { layers: BackgroundLayers }) {
  return (
    <>
      {layers.video && <BackgroundVideo src={layers.video} />}
      {layers.poster && (
        <div className="slide-layer slide-poster" style={{ backgroundImage: `url("${layers.poster}")` }} />
      )}
      {layers.dim !== undefined && (
        <div className="slide-layer slide-dim" style={{ background: `rgba(5, 8, 14, ${layers.dim})` }} />
      )}
    </>
  );
}

// The look's background and nothing on it: where a video that cannot be played would have been.
function Backdrop({ look, still }: { look: Partial<OutputTheme> | null; still: boolean }) {
  return (
    <Box
      className="slide slide-backdrop"
      kind="video"
      style={boxStyle(look)}
      under={<Layers layers={backgroundLayers(look, still)} />}
    >
      {null}
    </Box>
  );
}

function content(kind: string, slide: Slide, summary: SummaryBody | undefined, look: Partial<OutputTheme> | null) {
  switch (kind) {
    case 'logo': {
      const name = churchNameOf(look);
      return look?.logoImage ? (
        <img className="logo-image" src={look.logoImage} alt={name} />
      ) : (
        <div className="church-name">
          <Lettered text={name} />
        </div>
      );
    }
    case 'text':
      return (
        <>
          {slide.title && (
            <div className="text-title">
              <Lettered text={slide.title} />
            </div>
          )}
          <div className={`text-body slide-words ${sizeClass(slide.body)}`}>{slide.body}</div>
          {slide.sub && (
            <div className="text-sub">
              <Lettered text={slide.sub} />
            </div>
          )}
        </>
      );
    case 'summary':
      return (
        <>
          <div className="summary-title">
            <Lettered text={slide.title} />
          </div>
          {summary?.kind === 'points' ? (
            <ol className="summary-points slide-words">
              {summary.points.map((p, i) => (
                <li key={i} className="summary-point" dir="auto">
                  <span className="point-number">{i + 1}</span>
                  <div className="point-body">
                    <div className="point-text">{p.text}</div>
                    {p.verses.length > 0 && (
                      <ul className="point-verses">
                        {p.verses.map((v, j) => (
                          <li key={j} dir="auto">
                            <Lettered text={v} />
                          </li>
                        ))}
                      </ul>
                    )}
                  </div>
                </li>
              ))}
            </ol>
          ) : (
            <ul className="summary-bullets slide-words">
              {summaryLines(slide.body).map((l, i) => (
                <li key={i} dir="auto">
                  {l}
                </li>
              ))}
            </ul>
          )}
          <div className="summary-sub">
            <Lettered text={slide.sub} />
          </div>
        </>
      );
    default:
      return (
        <>
          <div className={`verse-text slide-words ${sizeClass(slide.body)}`}>{slide.body}</div>
          <div className="verse-ref">
            <Lettered text={`${slide.title} · ${slide.sub}`} />
          </div>
        </>
      );
  }
}

// A letter-spaced line: its runs of joined scripts are set without the spacing, which would pull
// their letters apart; every other run keeps it.
function Lettered({ text }: { text: string }) {
  const runs = letterRuns(text);
  if (!runs.some((r) => r.joined)) return <>{text}</>;
  return (
    <>
      {runs.map((r, i) =>
        r.joined ? (
          <span key={i} className="joined">
            {r.text}
          </span>
        ) : (
          r.text
        ),
      )}
    </>
  );
}

function Corners({ look }: { look: Partial<OutputTheme> | null }) {
  return (
    <>
      {cornerDraws(look).map((c) =>
        c.kind === 'image' ? (
          <img
            key={c.key}
            className={`slide-corner corner-${c.key}`}
            src={c.image}
            alt=""
            style={{ height: `${c.heightCqh}cqh` }}
          />
        ) : (
          <div
            key={c.key}
            className={`slide-corner corner-text corner-${c.key}`}
            style={{ fontSize: `calc(${c.em}cqw * var(--ts, 1))` }}
          >
            <Lettered text={c.text} />
          </div>
        ),
      )}
    </>
  );
}

// One slide that fails to draw leaves the idle look in its box, never a blank page; the next
// slide is drawn afresh.
class SlideBoundary extends Component<
  { resetKey: unknown; idleText?: string | null; children: ReactNode },
  { failed: boolean; key: unknown }
> {
  state = { failed: false, key: this.props.resetKey };

  static getDerivedStateFromProps(props: { resetKey: unknown }, state: { failed: boolean; key: unknown }) {
    if (props.resetKey !== state.key) return { failed: false, key: props.resetKey };
    return null;
  }

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown) {
    const text = error instanceof Error ? error.message : String(error);
    report(describeRefusal(this.props.resetKey, `drawing failed: ${text}`));
  }

  render() {
    return this.state.failed ? <Idle text={this.props.idleText} /> : this.props.children;
  }
}
