// The pages' way to the native core: commands by name, events from the core and between the
// pages, the native dialogs and the window queries. It wraps the channel the shell puts into
// every page (window.__orvane) with types.

export interface EventMessage<T> {
  event: string;
  payload: T;
}

export type Unlisten = () => Promise<void>;

interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, cb: (msg: EventMessage<unknown>) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emitTo(target: string, event: string, payload?: unknown): Promise<unknown>;
  mediaBase?: string;
}

declare global {
  interface Window {
    __orvane?: NativeBridge;
  }
}

function native(): NativeBridge {
  const b = typeof window !== 'undefined' ? window.__orvane : undefined;
  if (!b) throw new Error('The page runs outside the Orvane shell.');
  return b;
}

// Resolves with the command's JSON value; rejects with the core's error text (a string).
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return native().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

export function listen<T = unknown>(event: string, cb: (msg: EventMessage<T>) => void): Promise<Unlisten> {
  return native().listen(event, cb as (msg: EventMessage<unknown>) => void);
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return native()
    .emit(event, payload)
    .then(() => undefined);
}

export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  return native()
    .emitTo(label, event, payload)
    .then(() => undefined);
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

// The chosen absolute path (an array of them with `multiple`), or null when cancelled.
export function open(options: OpenOptions = {}): Promise<string | string[] | null> {
  return invoke('dialog.open', { ...options });
}

export function save(options: SaveOptions = {}): Promise<string | null> {
  return invoke('dialog.save', { ...options });
}

export function message(
  text: string,
  options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {},
): Promise<void> {
  return invoke('dialog.message', { message: text, ...options }).then(() => undefined);
}

export interface Size {
  width: number;
  height: number;
}

export interface Monitor {
  name: string | null;
  position: { x: number; y: number };
  size: Size;
  scale_factor: number;
}

export const currentWindow = {
  innerSize: () => invoke<Size>('window.inner_size'),
  outerSize: () => invoke<Size>('window.outer_size'),
  scaleFactor: () => invoke<number>('window.scale_factor'),
  title: () => invoke<string>('window.title'),
  isFullscreen: () => invoke<boolean>('window.is_fullscreen'),
  isFocused: () => invoke<boolean>('window.is_focused'),
  isVisible: () => invoke<boolean>('window.is_visible'),
  currentMonitor: () => invoke<Monitor | null>('window.current_monitor'),
  primaryMonitor: () => invoke<Monitor | null>('window.primary_monitor'),
  availableMonitors: () => invoke<Monitor[]>('window.available_monitors'),
};

// An absolute file path as an address the pages can load as a picture, a video or with fetch
// (only files inside the data folder's "backgrounds" and "media" are served). The shell relays
// these files over loopback HTTP because the web view's media player plays nothing else; outside
// the shell the "asset" scheme's form is given.
export function assetUrl(path: string): string {
  const base =
    typeof window !== 'undefined' && window.__orvane?.mediaBase ? window.__orvane.mediaBase : 'asset://localhost';
  const bytes = new TextEncoder().encode(path);
  let out = base;
  for (const b of bytes) {
    const c = String.fromCharCode(b);
    if (/[A-Za-z0-9\-._~/]/.test(c)) out += c;
    else out += '%' + b.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}
