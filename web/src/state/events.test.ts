import { describe, expect, it, vi } from 'vitest';
import type { EventMessage, EventName, Unlisten } from '../bridge';
import { EventStore, type Listen } from './events';

// A bridge that records subscriptions and lets the test deliver messages, and a frame clock the
// test advances by hand.
function rig() {
  const callbacks = new Map<string, ((m: EventMessage<unknown>) => void)[]>();
  const listen = vi.fn((event: EventName, cb: (m: EventMessage<never>) => void): Promise<Unlisten> => {
    const list = callbacks.get(event) ?? [];
    list.push(cb as (m: EventMessage<unknown>) => void);
    callbacks.set(event, list);
    return Promise.resolve(async () => undefined);
  });
  const frames: (() => void)[] = [];
  const store = new EventStore(listen as unknown as Listen, (f) => frames.push(f));
  const send = (event: string, payload: unknown) => {
    for (const cb of callbacks.get(event) ?? []) cb({ event, payload });
  };
  const frame = () => {
    for (const f of frames.splice(0)) f();
  };
  return { store, listen, send, frame, frames };
}

describe('EventStore', () => {
  it('subscribes once per event however many readers and handlers it has', async () => {
    const { store, listen } = rig();
    const a = store.store('level');
    const b = store.store('level');
    expect(a).toBe(b);
    a.subscribe(() => undefined);
    b.subscribe(() => undefined);
    store.on('level', () => undefined);
    store.on('transcript', () => undefined);
    await a.ready();
    expect(listen.mock.calls.map((c) => c[0])).toEqual(['level', 'transcript']);
  });

  it('keeps the latest payload its rule takes, beside the plain latest one', () => {
    const { store, send, frame, listen } = rig();
    const kept = store.kept('level', (p) => typeof p === 'number' && p >= 0);
    const plain = store.store('level');
    const told = vi.fn();
    kept.subscribe(told);
    send('level', 0.5);
    frame();
    for (const p of [-1, null, 'loud']) send('level', p);
    frame();
    expect(kept.get()).toBe(0.5);
    expect(plain.get()).toBe('loud');
    expect(told).toHaveBeenCalledTimes(1);
    send('level', 0.7);
    frame();
    expect(kept.get()).toBe(0.7);
    expect(store.kept('level', () => true)).toBe(kept);
    expect(listen).toHaveBeenCalledTimes(1);
  });

  it('tells readers once per frame, with the latest value', () => {
    const { store, send, frame, frames } = rig();
    const level = store.store('level');
    const seen: (number | undefined)[] = [];
    level.subscribe(() => seen.push(level.get()));
    for (const v of [0.1, 0.2, 0.3]) send('level', v);
    expect(frames).toHaveLength(1);
    // Until the frame, readers keep the value they rendered.
    expect(level.get()).toBeUndefined();
    frame();
    expect(seen).toEqual([0.3]);
    send('level', 0.4);
    send('level', 0.3);
    frame();
    // Back to the value already shown: nothing to render.
    expect(seen).toEqual([0.3]);
    send('level', 0.5);
    frame();
    expect(seen).toEqual([0.3, 0.5]);
  });

  it('hands every message to handlers, in order, and stops after unsubscribing', () => {
    const { store, send } = rig();
    const got: string[] = [];
    const stop = store.on('transcript', (t) => got.push(t.text));
    send('transcript', { text: 'one', ms: 1, seg: 0 });
    send('transcript', { text: 'two', ms: 1, seg: 1 });
    stop();
    send('transcript', { text: 'three', ms: 1, seg: 2 });
    expect(got).toEqual(['one', 'two']);
  });

  it('keeps other readers going when one unsubscribes', () => {
    const { store, send, frame } = rig();
    const s = store.store('listen-status');
    const first = vi.fn();
    const second = vi.fn();
    const stop = s.subscribe(first);
    s.subscribe(second);
    stop();
    send('listen-status', 'Capturing from mic');
    frame();
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    expect(s.get()).toBe('Capturing from mic');
  });
});
