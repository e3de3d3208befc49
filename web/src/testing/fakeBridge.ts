import { vi } from 'vitest';

type Cb = (m: { event: string; payload: unknown }) => void;

// The shell's channel as a page sees it (window.__orvane), with a way to deliver events to the
// page's listeners. Component tests install it before rendering and remove it after each test.
export function installBridge(invoke: (cmd: string, args: unknown) => Promise<unknown> = async () => null) {
  const callbacks = new Map<string, Cb[]>();
  const bridge = {
    invoke: vi.fn(invoke),
    listen: vi.fn(async (event: string, cb: Cb) => {
      callbacks.set(event, [...(callbacks.get(event) ?? []), cb]);
      return async () => undefined;
    }),
    emit: vi.fn(async () => null),
    emitTo: vi.fn(async () => null),
  };
  Object.defineProperty(window, '__orvane', { value: bridge, configurable: true });
  const send = (event: string, payload: unknown) => {
    for (const cb of callbacks.get(event) ?? []) cb({ event, payload });
  };
  return { bridge, send };
}

export function removeBridge() {
  delete (window as { __orvane?: unknown }).__orvane;
}
