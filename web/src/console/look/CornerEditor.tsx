import { X } from 'lucide-react';
import { cornerKeys, type CornerKey, type CornerSpec } from '../../slides/look';
import { CORNER_LABELS, CORNER_SIZE, cornerSize, editedCorners, withCorner, type Look } from '../../lib/lookEdit';
import { PicturePicker } from './PicturePicker';

const KINDS: [string, string][] = [
  ['none', 'None'],
  ['text', 'Text'],
  ['image', 'Logo'],
];

export function CornerEditor({
  look,
  setLook,
  refuse,
}: {
  look: Look;
  setLook: (l: Look) => void;
  refuse: (t: string) => void;
}) {
  const corners = editedCorners(look);
  const set = (key: CornerKey, spec: CornerSpec) => setLook(withCorner(look, key, spec));
  return (
    <div className="flex flex-col gap-3">
      <h4 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">Corner logos</h4>
      <div className="grid grid-cols-2 gap-2">
        {cornerKeys.map((key) => {
          const spec = corners[key];
          const kind = spec.kind === 'text' || spec.kind === 'image' ? spec.kind : 'none';
          const range = kind === 'image' ? CORNER_SIZE.image : CORNER_SIZE.text;
          return (
            <div key={key} className="rounded-md border border-border p-2" data-testid={`corner-${key}`}>
              <div className="mb-1.5 text-xs font-medium">{CORNER_LABELS[key]}</div>
              <div role="radiogroup" aria-label={CORNER_LABELS[key]} className="mb-1.5 flex gap-1">
                {KINDS.map(([k, label]) => (
                  <button
                    key={k}
                    role="radio"
                    aria-checked={kind === k}
                    data-testid={`corner-${key}-${k}`}
                    className={`rounded px-1.5 py-0.5 text-[11px] ${kind === k ? 'bg-secondary text-secondary-foreground' : 'text-muted-foreground'}`}
                    onClick={() => set(key, { ...spec, kind: k })}
                  >
                    {label}
                  </button>
                ))}
              </div>
              {kind === 'text' && (
                <input
                  className="mb-1.5 w-full rounded border border-border bg-background px-1.5 py-1 text-xs"
                  placeholder="e.g. Ostrel Church"
                  data-testid={`corner-${key}-text`}
                  value={spec.text ?? ''}
                  onChange={(e) => set(key, { ...spec, text: e.target.value })}
                />
              )}
              {kind === 'image' && (
                <div className="mb-1.5 flex items-center gap-2">
                  {spec.image ? (
                    <img src={spec.image} alt="" className="h-8 max-w-16 object-contain" />
                  ) : (
                    <span className="text-[11px] text-muted-foreground">No picture yet</span>
                  )}
                  <PicturePicker
                    label={spec.image ? 'Change' : 'Choose'}
                    testId={`corner-${key}-pick`}
                    onPicked={(image) => set(key, { ...spec, image })}
                    onRefused={refuse}
                  />
                </div>
              )}
              {kind !== 'none' && (
                <label className="flex items-center gap-2 text-[11px]">
                  Size
                  <input
                    type="range"
                    min={range.min}
                    max={range.max}
                    step={1}
                    value={Math.min(range.max, Math.max(range.min, cornerSize(spec)))}
                    data-testid={`corner-${key}-size`}
                    onChange={(e) => set(key, { ...spec, size: Number(e.target.value) })}
                  />
                </label>
              )}
            </div>
          );
        })}
      </div>
      <p className="text-xs text-muted-foreground">
        Shown on verses, lyrics, announcements and the summary. Use a PNG with a transparent background for logos.
      </p>
      <h4 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">Logo screen</h4>
      <div className="flex items-center gap-2">
        {look.logoImage ? (
          <img src={look.logoImage} alt="" className="h-12 max-w-28 object-contain" data-testid="logo-image" />
        ) : (
          <span className="text-xs text-muted-foreground">Shows the church name</span>
        )}
        <PicturePicker
          label={look.logoImage ? 'Change picture' : 'Use a picture'}
          testId="logo-pick"
          onPicked={(logoImage) => setLook({ ...look, logoImage })}
          onRefused={refuse}
        />
        {look.logoImage && (
          <button
            title="Show the church name instead"
            data-testid="logo-remove"
            className="rounded p-1 text-muted-foreground hover:text-foreground"
            onClick={() => {
              const next = { ...look };
              delete next.logoImage;
              setLook(next);
            }}
          >
            <X size={14} />
          </button>
        )}
      </div>
    </div>
  );
}
