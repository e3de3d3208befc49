// What the console hands its pages: the shared stores (the shell's own state, listening, the lists
// from the core, the preferences, the screen, the look and the output's sound player) and the
// console's few actions. A folder's own store is reached through the key that folder exports
// (`useService()`, `useBibles()`…), so no page sees another page's store; pages that need each
// other do it through typed slots registered the same way.
import { createContext, useContext } from 'react';
import type { Caller, CommandName, Display, Folder, TranslationMeta } from '../bridge';
import type { Health } from '../lib/health';
import type { Look } from '../lib/lookEdit';
import type { LabelPref, Prefs } from '../lib/storage';
import type { ConsoleMode } from '../lib/theme';
import type { VersesMode } from '../lib/verseGrouping';
import { useStore, type Store } from '../state/store';
import type { LookStore } from './look/store';
import type { PageId } from './pageIds';
import type { StatusHolds } from './status';
import type { VideoSound } from './projector/videoSound';
import type { Screen } from './screen';

export interface ShellState {
  page: PageId;
  status: string;
  projectorOpen: boolean;
  // When the "Still listening?" question stops listening unless answered.
  idleDeadline: number | null;
}

export interface ListeningState {
  listening: boolean;
  // The input meter's shown level, 0 to 100.
  level: number;
  health: Health;
  model: string;
  // The time the badge and countdowns were last drawn for; ticks each second while listening.
  clock: number;
}

export interface Lists {
  translations: TranslationMeta[];
  audioInputs: string[];
  mediaFolders: Folder[];
  displays: Display[];
}

export interface Preferences {
  translationLabel: LabelPref;
  versesPerSlide: VersesMode;
  mode: ConsoleMode;
}

// The name of one folder's store (or of a slot one page offers another), typed by what it holds.
export interface StoreKey<T> {
  readonly name: string;
  // Never set: carries the type only.
  readonly held?: T;
}

export function storeKey<T>(name: string): StoreKey<T> {
  return { name };
}

export interface ConsoleContextValue {
  readonly prefs: Prefs;
  readonly now: () => number;
  // The way to the core (a fake one in tests).
  readonly caller: Caller<CommandName>;
  readonly shell: Store<ShellState>;
  readonly listening: Store<ListeningState>;
  readonly lists: Store<Lists>;
  readonly preferences: Store<Preferences>;
  readonly screen: Screen;
  // The output look's one owner (saved and effective look).
  readonly look: LookStore;
  // The player of the sound of a video on screen.
  readonly sound: VideoSound;
  // The Find a verse box, focused at start.
  readonly findBox: { current: HTMLInputElement | null };
  // `holds`, for a text that describes how things stand: the text goes once that no longer holds.
  setStatus(text: string, holds?: StatusHolds): void;
  setPage(page: PageId): void;
  setLook(look: Look): void;
  toggleListening(): void;
  keepListening(): void;
  stopFromPrompt(): void;
  // The store registered under the key; a key no one registered is a wiring fault.
  store<T>(key: StoreKey<T>): T;
}

// How a folder's store is made, once per console, from the shared stores and the slots; the
// store is then found by its key. A maker reads another store or slot only inside the closures it
// hands on (those are called once the console is whole), since the order stores are made in is
// the page table's.
export interface OwnStore<T> {
  readonly key: StoreKey<T>;
  make(c: ConsoleContextValue): T;
}

export function ownStore<T>(key: StoreKey<T>, make: (c: ConsoleContextValue) => T): OwnStore<T> {
  return { key, make };
}

export const ConsoleContext = createContext<ConsoleContextValue | null>(null);

export function useConsole(): ConsoleContextValue {
  const c = useContext(ConsoleContext);
  if (!c) throw new Error('used outside the console');
  return c;
}

export function useOwnStore<T>(key: StoreKey<T>): T {
  return useConsole().store(key);
}

export const useShellState = <S>(select: (s: ShellState) => S): S => useStore(useConsole().shell, select);
export const useListening = <S>(select: (s: ListeningState) => S): S => useStore(useConsole().listening, select);
export const useLists = <S>(select: (s: Lists) => S): S => useStore(useConsole().lists, select);
export const usePreferences = <S>(select: (s: Preferences) => S): S => useStore(useConsole().preferences, select);
