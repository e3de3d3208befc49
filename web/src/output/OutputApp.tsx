import { useEffect } from 'react';
import { emit } from '../bridge';
import { events } from '../state/events';
import { useLatest } from '../state/hooks';

// The output page for now: the idle box, the slide the console sends, and "output-ready" once
// it has subscribed.
export function OutputApp() {
  const slide = useLatest('slide');

  useEffect(() => {
    let live = true;
    void events()
      .store('slide')
      .ready()
      .then(() => {
        if (live) void emit('output-ready').catch(() => undefined);
      });
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="flex h-full items-center justify-center bg-[#07090e] text-white">
      {slide ? (
        <div className="max-w-[80%] text-center">
          <div className="text-5xl leading-tight">{slide.body}</div>
          <div className="mt-6 text-2xl text-slate-300">{slide.title}</div>
        </div>
      ) : (
        <div className="rounded-xl border border-slate-700 px-10 py-6 text-3xl tracking-wide text-slate-400">
          Orvane
        </div>
      )}
    </div>
  );
}
