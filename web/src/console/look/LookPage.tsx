// The Look page: how the output window looks. It edits the saved look; its previews show the
// saved look (the Live and Service previews show the effective one).
import type { ReactNode } from 'react';
import type { Slide } from '../../bridge';
import { SlideView, useShownSlide } from '../../slides';
import { KEYS } from '../../lib/storage';
import {
  GRADIENTS,
  gradientChosen,
  OVERLAY_RANGE,
  overlayPercent,
  pickGradient,
  PURE_WHITE,
  pureWhite,
  resetLook,
  SCALE_RANGE,
  shownLook,
  scalePercent,
  WARM_WHITE,
  withOverlayPercent,
  withScalePercent,
  type Look,
} from '../../lib/lookEdit';
import type { VersesMode } from '../../lib/verseGrouping';
import type { LabelPref } from '../../lib/storage';
import { useStore } from '../../state/store';
import { notify } from '../notices';
import { useConsole, usePreferences } from '../context';
import { BackgroundsPanel } from '../../ui/backgrounds/BackgroundsPanel';
import { CornerEditor } from './CornerEditor';

const SAMPLE_VERSE: Slide = {
  kind: 'verse',
  title: 'John 3:16',
  body: 'For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life.',
  sub: 'KJV',
};
const SAMPLE_SONG: Slide = {
  kind: 'text',
  title: '',
  body: 'Amazing grace, how sweet the sound\nThat saved a wretch like me\nI once was lost, but now am found',
  sub: 'Amazing Grace',
};
const SAMPLE_LOGO: Slide = { kind: 'logo', title: '', body: '', sub: '' };
const SAMPLE_NOTICE: Slide = { kind: 'text', title: 'Announcements', body: 'Youth meeting on Friday at 7 pm', sub: '' };

function Section({ title, open, children, id }: { title: string; open?: boolean; children: ReactNode; id: string }) {
  return (
    <details open={open} className="rounded-lg border border-border bg-card" data-testid={`look-section-${id}`}>
      <summary className="cursor-pointer select-none px-3 py-2 text-sm font-semibold">{title}</summary>
      <div className="flex flex-col gap-3 px-3 pb-3">{children}</div>
    </details>
  );
}

function PercentSlider(p: {
  label: string;
  testId: string;
  range: { min: number; max: number; step: number };
  value: number;
  onChange: (v: number) => void;
}) {
  return (
    <label className="flex flex-col gap-1 text-xs">
      {p.label} · {p.value}%
      <input
        type="range"
        data-testid={p.testId}
        {...p.range}
        value={p.value}
        onChange={(e) => p.onChange(Number(e.target.value))}
      />
    </label>
  );
}

function Choice<T extends string | number>(p: {
  value: T;
  options: [T, string][];
  onChange: (v: T) => void;
  testId: string;
  label: string;
}) {
  return (
    <div role="radiogroup" aria-label={p.label} className="flex flex-wrap gap-1">
      {p.options.map(([v, label]) => (
        <button
          key={String(v)}
          role="radio"
          aria-checked={p.value === v}
          data-testid={`${p.testId}-${v}`}
          onClick={() => p.onChange(v)}
          className={`rounded-md px-2.5 py-1 text-xs ${p.value === v ? 'bg-secondary text-secondary-foreground' : 'text-muted-foreground hover:text-foreground'}`}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

export function LookPage() {
  const c = useConsole();
  const look = useStore(c.look.state, (s) => s.saved);
  const missing = useStore(c.look.state, (s) => s.missing);
  // The previews show what the output would: a background whose file is gone is not drawn.
  const previewLook = shownLook(look, missing);
  const label = usePreferences((p) => p.translationLabel);
  const verses = usePreferences((p) => p.versesPerSlide);
  // What the output was last sent, whoever sent it; the screen's own before any broadcast.
  const broadcast = useShownSlide();
  const screenSlide = useStore(c.screen.view, (v) => v.slide);
  const onScreen = broadcast ?? screenSlide;
  const setLook = (l: Look) => c.setLook(l);
  const setStatus = (t: string) => c.setStatus(t);
  const refuse = (t: string) => notify.error(t);
  const setLabel = (v: LabelPref) => {
    c.prefs.setText(KEYS.translationLabel, v);
    c.preferences.update({ translationLabel: v });
  };
  const setVerses = (v: VersesMode) => {
    c.prefs.setText(KEYS.versesPerSlide, String(v));
    c.preferences.update({ versesPerSlide: v });
  };
  const shown = onScreen && onScreen.kind !== 'blank' ? onScreen : SAMPLE_VERSE;

  return (
    <div className="flex h-full gap-5 overflow-hidden p-5" data-testid="look-page">
      <div className="flex w-[380px] min-w-[320px] max-w-[420px] flex-col gap-3 overflow-y-auto pr-1">
        <Section title="Background colour" open id="colour">
          <div className="grid grid-cols-6 gap-1.5">
            {GRADIENTS.map((g, i) => (
              <button
                key={g.name}
                title={g.name}
                aria-label={g.name}
                aria-pressed={gradientChosen(look, g.css)}
                data-testid={`gradient-${i}`}
                onClick={() => setLook(pickGradient(look, g.css))}
                style={{ background: g.css }}
                className={`aspect-video rounded border ${gradientChosen(look, g.css) ? 'border-primary ring-2 ring-primary' : 'border-border'}`}
              />
            ))}
          </div>
          <p className="text-xs text-muted-foreground">
            For your own pictures or videos, use “My photos” and “My motion” under Photos and motion.
          </p>
        </Section>
        <Section title="Photos and motion" open id="photos">
          <BackgroundsPanel look={look} setLook={setLook} setStatus={setStatus} />
        </Section>
        <Section title="Text and dimming" id="text">
          <PercentSlider
            label="Dim the background"
            testId="look-overlay"
            range={OVERLAY_RANGE}
            value={overlayPercent(look)}
            onChange={(v) => setLook(withOverlayPercent(look, v))}
          />
          <PercentSlider
            label="Text size"
            testId="look-scale"
            range={SCALE_RANGE}
            value={scalePercent(look)}
            onChange={(v) => setLook(withScalePercent(look, v))}
          />
          <div className="text-xs">Translation on slides</div>
          <Choice<LabelPref>
            label="Translation on slides"
            testId="look-label"
            value={label}
            onChange={setLabel}
            options={[
              ['abbrev', 'Short (NLT)'],
              ['name', 'Full name'],
            ]}
          />
          <div className="text-xs">Verses per slide</div>
          <Choice<VersesMode>
            label="Verses per slide"
            testId="look-verses"
            value={verses}
            onChange={setVerses}
            options={[
              ['fit', 'As many as fit'],
              [1, '1'],
              [2, '2'],
              [3, '3'],
            ]}
          />
          <p className="text-xs text-muted-foreground">
            For ranges such as John 3:16-17. As many as fit keeps short ranges on one slide and splits long passages.
          </p>
          <div className="text-xs">Lettering</div>
          <Choice
            label="Lettering"
            testId="look-font"
            value={look.font === 'sans' ? 'sans' : 'serif'}
            onChange={(font) => setLook({ ...look, font })}
            options={[
              ['serif', 'Serif'],
              ['sans', 'Sans'],
            ]}
          />
          <Choice
            label="Text colour"
            testId="look-colour"
            value={pureWhite(look) ? 'pure' : 'warm'}
            onChange={(v) => setLook({ ...look, textColor: v === 'pure' ? PURE_WHITE : WARM_WHITE })}
            options={[
              ['warm', 'Warm white'],
              ['pure', 'Pure white'],
            ]}
          />
          <div>
            <button
              data-testid="look-reset"
              className="rounded-md bg-secondary px-3 py-1.5 text-xs"
              onClick={() => setLook(resetLook())}
            >
              Reset
            </button>
          </div>
        </Section>
        <Section title="Church name and corner logos" id="corners">
          <label className="flex flex-col gap-1 text-xs">
            Church name
            <input
              className="rounded border border-border bg-background px-2 py-1 text-sm"
              placeholder="OSTREL CHURCH"
              data-testid="look-church"
              value={look.churchName ?? ''}
              onChange={(e) => setLook({ ...look, churchName: e.target.value })}
            />
          </label>
          <p className="text-xs text-muted-foreground">Shown on the Logo screen when it has no picture.</p>
          <CornerEditor look={look} setLook={setLook} refuse={refuse} />
        </Section>
      </div>
      <div className="flex min-w-0 flex-1 flex-col gap-3 overflow-y-auto">
        <h3 className="text-sm font-semibold">Projector preview</h3>
        <div
          className="relative aspect-video overflow-hidden rounded-lg border border-border bg-[#07090e]"
          data-testid="look-preview"
        >
          <SlideView slide={shown} look={previewLook} still />
        </div>
        <div className="grid grid-cols-3 gap-2">
          {[SAMPLE_SONG, SAMPLE_LOGO, SAMPLE_NOTICE].map((s, i) => (
            <div key={i} className="relative aspect-video overflow-hidden rounded-md border border-border bg-[#07090e]">
              <SlideView slide={s} look={previewLook} still />
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
