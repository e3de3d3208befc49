import { memo, useEffect, useRef, useState } from 'react';
import type { BookShape } from '../../bridge';
import { bookAbbreviation, OLD_TESTAMENT_BOOKS, readPicker, verseRange, writePicker } from '../../lib/service/picker';
import type { ServiceCaller } from './api';

// The last book table fetched, for the page's life, with the translation it belongs to.
let cachedTable: { translation: string | null; books: Promise<BookShape[]> } | null = null;

function bookTable(call: ServiceCaller, translation: string | null): Promise<BookShape[]> {
  if (cachedTable && cachedTable.translation === translation) return cachedTable.books;
  const books = call('bible_structure', { translation }).catch(() => [] as BookShape[]);
  cachedTable = { translation, books };
  return books;
}

const cell = 'rounded border border-border px-1 py-0.5 text-xs hover:bg-accent disabled:opacity-40';
const on = 'bg-primary text-primary-foreground';

// Drawn again only when its value or translation changes (an edit of the title leaves it alone).
export const ScripturePicker = memo(function ScripturePicker({
  call,
  translation,
  value,
  onChange,
}: {
  call: ServiceCaller;
  translation: string | null;
  value: string;
  onChange: (reference: string) => void;
}) {
  const [books, setBooks] = useState<BookShape[]>([]);
  useEffect(() => {
    let alive = true;
    void bookTable(call, translation).then((b) => alive && setBooks(b));
    return () => {
      alive = false;
    };
  }, [call, translation]);
  const chosen = readPicker(value, books);
  const [drag, setDrag] = useState<{ from: number; to: number } | null>(null);
  const dragRef = useRef(drag);
  dragRef.current = drag;
  const choose = (book: number, chapter: number, verse: number | null = null, end: number | null = null) =>
    onChange(writePicker({ book, chapter, verse, end }, books));

  useEffect(() => {
    if (!drag) return;
    const release = () => {
      const d = dragRef.current;
      setDrag(null);
      if (d && chosen) {
        const r = verseRange(d.from, d.to);
        choose(chosen.book, chosen.chapter, r.verse, r.end);
      }
    };
    const cancel = () => setDrag(null);
    window.addEventListener('pointerup', release);
    window.addEventListener('pointercancel', cancel);
    window.addEventListener('blur', cancel);
    return () => {
      window.removeEventListener('pointerup', release);
      window.removeEventListener('pointercancel', cancel);
      window.removeEventListener('blur', cancel);
    };
  });

  const verses = chosen ? (books[chosen.book]?.chapters[chosen.chapter - 1] ?? 0) : 0;
  const lit = (v: number) => {
    if (drag) return v >= Math.min(drag.from, drag.to) && v <= Math.max(drag.from, drag.to);
    if (!chosen || chosen.verse == null) return false;
    return v >= chosen.verse && v <= (chosen.end ?? chosen.verse);
  };
  const group = (title: string, from: number, to: number) => (
    <div>
      <h4 className="mb-1 text-[11px] text-muted-foreground">{title}</h4>
      <div className="grid grid-cols-6 gap-0.5">
        {books.slice(from, to).map((b, k) => {
          const i = from + k;
          return (
            <button
              key={b.name}
              className={`${cell} ${chosen?.book === i ? on : ''}`}
              title={b.name}
              disabled={b.chapters.length === 0}
              onClick={() => choose(i, 1)}
              data-testid="picker-book"
            >
              {bookAbbreviation(b.name)}
            </button>
          );
        })}
      </div>
    </div>
  );
  return (
    <div className="space-y-2" data-testid="scripture-picker">
      <div className="grid grid-cols-[2fr_1fr_1fr] gap-3">
        <div className="max-h-72 space-y-2 overflow-y-auto">
          {group('Old Testament', 0, OLD_TESTAMENT_BOOKS)}
          {group('New Testament', OLD_TESTAMENT_BOOKS, books.length)}
        </div>
        <div className="max-h-72 overflow-y-auto">
          {!chosen ? (
            <p className="text-xs text-muted-foreground">Pick a book.</p>
          ) : (
            <div className="grid grid-cols-5 gap-0.5">
              {books[chosen.book].chapters.map((_, k) => (
                <button
                  key={k}
                  className={`${cell} ${chosen.chapter === k + 1 ? on : ''}`}
                  title={`Whole chapter ${k + 1}`}
                  onClick={() => choose(chosen.book, k + 1)}
                  data-testid="picker-chapter"
                >
                  {k + 1}
                </button>
              ))}
            </div>
          )}
        </div>
        <div
          className="max-h-72 select-none overflow-y-auto"
          title="Click a verse, or drag across verses. Shift-click extends."
        >
          {chosen && verses === 0 && <p className="text-xs text-muted-foreground">Pick a chapter.</p>}
          {chosen && (
            <div className="grid grid-cols-5 gap-0.5">
              {Array.from({ length: verses }, (_, k) => k + 1).map((v) => (
                <button
                  key={v}
                  className={`${cell} ${lit(v) ? on : ''}`}
                  onPointerDown={(e) => {
                    if (e.button !== 0) return;
                    const from = e.shiftKey && chosen.verse != null ? chosen.verse : v;
                    setDrag({ from, to: v });
                  }}
                  onPointerEnter={() => drag && setDrag({ ...drag, to: v })}
                  onKeyDown={(e) => {
                    if (e.key !== 'Enter' && e.key !== ' ') return;
                    e.preventDefault();
                    const r =
                      e.shiftKey && chosen.verse != null ? verseRange(chosen.verse, v) : { verse: v, end: null };
                    choose(chosen.book, chosen.chapter, r.verse, r.end);
                  }}
                  data-testid="picker-verse"
                >
                  {v}
                </button>
              ))}
            </div>
          )}
        </div>
      </div>
      <input
        className="w-full rounded-md border border-border bg-background px-2 py-1 text-sm"
        placeholder="…or type it, e.g. John 3:16-18 or Psalm 23"
        value={value}
        onChange={(e) => onChange(e.target.value)}
        data-testid="picker-text"
      />
    </div>
  );
});
