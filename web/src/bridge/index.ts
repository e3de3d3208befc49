// The pages' way to the native core: commands by name, events from the core and between the
// pages, the native dialogs and the window queries. It wraps the channel the shell puts into
// every page (window.__orvane) with the types generated from the core's command table, so a
// command called with a wrong argument name or an event read with a wrong payload fails tsc.
import type { CommandArgs, CommandName, CommandResult, CoreEvents, PageEvents } from './generated';

export type * from './generated';

export type Events = CoreEvents & PageEvents;
export type EventName = keyof Events;
type PageEventName = keyof PageEvents;

export interface EventMessage<T> {
  event: string;
  payload: T;
}

// Arguments may be left out when the command needs none of them.
type ArgsParam<C extends CommandName> = {} extends CommandArgs[C] ? [args?: CommandArgs[C]] : [args: CommandArgs[C]];
// Page events without a payload may be sent without one.
type PayloadParam<E extends PageEventName> = null extends PageEvents[E]
  ? [payload?: PageEvents[E]]
  : [payload: PageEvents[E]];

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

// Any call on the channel, the shell's own commands ("dialog.open", "window.title") included.
function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return native().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

// Resolves with the command's JSON value; rejects with the core's error text (a string).
export function invoke<C extends CommandName>(cmd: C, ...args: ArgsParam<C>): Promise<CommandResult[C]> {
  return call<CommandResult[C]>(cmd, (args[0] ?? {}) as Record<string, unknown>);
}

// A caller of some of the commands, with their arguments always given: what a module that is
// handed its commands (the screen, the live engine) takes, so its tests can pass a fake.
export type Caller<C extends CommandName> = <K extends C>(cmd: K, args: CommandArgs[K]) => Promise<CommandResult[K]>;

// invoke as a Caller of every command.
export const command: Caller<CommandName> = (cmd, args) =>
  call(cmd, args as unknown as Record<string, unknown>) as Promise<CommandResult[typeof cmd]>;

export function listen<E extends EventName>(event: E, cb: (msg: EventMessage<Events[E]>) => void): Promise<Unlisten> {
  return native().listen(event, cb as (msg: EventMessage<unknown>) => void);
}

export function emit<E extends PageEventName>(event: E, ...payload: PayloadParam<E>): Promise<void> {
  return native()
    .emit(event, payload[0])
    .then(() => undefined);
}

export function emitTo<E extends PageEventName>(label: string, event: E, ...payload: PayloadParam<E>): Promise<void> {
  return native()
    .emitTo(label, event, payload[0])
    .then(() => undefined);
}

interface DialogFilter {
  name: string;
  extensions: string[];
}

interface OpenOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

interface SaveOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}

// The chosen absolute path (an array of them with `multiple`), or null when cancelled.
export function open(options: OpenOptions = {}): Promise<string | string[] | null> {
  return call('dialog.open', { ...options });
}

export function save(options: SaveOptions = {}): Promise<string | null> {
  return call('dialog.save', { ...options });
}

interface Size {
  width: number;
  height: number;
}

interface Monitor {
  name: string | null;
  position: { x: number; y: number };
  size: Size;
  scale_factor: number;
}

export const currentWindow = {
  innerSize: () => call<Size>('window.inner_size'),
  outerSize: () => call<Size>('window.outer_size'),
  scaleFactor: () => call<number>('window.scale_factor'),
  title: () => call<string>('window.title'),
  isFullscreen: () => call<boolean>('window.is_fullscreen'),
  isFocused: () => call<boolean>('window.is_focused'),
  isVisible: () => call<boolean>('window.is_visible'),
  currentMonitor: () => call<Monitor | null>('window.current_monitor'),
  primaryMonitor: () => call<Monitor | null>('window.primary_monitor'),
  availableMonitors: () => call<Monitor[]>('window.available_monitors'),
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
