import { useRef } from 'react';
import { ACCEPT, pictureToPng } from './picture';

// A button that picks a picture file in the page and hands over its PNG data address; a file
// that does not decode changes nothing and says why.
export function PicturePicker(p: {
  label: string;
  testId: string;
  onPicked: (data: string) => void;
  onRefused: (text: string) => void;
}) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button
        type="button"
        data-testid={p.testId}
        className="rounded-md bg-secondary px-2.5 py-1 text-xs"
        onClick={() => input.current?.click()}
      >
        {p.label}
      </button>
      <input
        ref={input}
        type="file"
        accept={ACCEPT}
        // Not display:none, so that automation can hand it a file; out of the tab order.
        className="sr-only"
        tabIndex={-1}
        data-testid={`${p.testId}-file`}
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (!file) return;
          // pictureToPng answers every failure with its refusal, so nothing is left to catch.
          void pictureToPng(file).then((r) => (r.ok ? p.onPicked(r.data) : p.onRefused(r.error)));
        }}
      />
    </>
  );
}
