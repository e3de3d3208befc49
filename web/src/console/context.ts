import { createContext, useContext, type RefObject } from 'react';
import type { TranslationMeta } from '../bridge';
import type { PageId } from './Header';
import type { ConsoleRuntime } from './runtime';

// What the console's pages get from the shell.
export interface ConsoleShell {
  runtime: ConsoleRuntime;
  translations: TranslationMeta[];
  liveTranslation: string;
  setLiveTranslation: (id: string) => void;
  setPage: (page: PageId) => void;
  findBox: RefObject<HTMLInputElement | null>;
}

export const ConsoleContext = createContext<ConsoleShell | null>(null);

export function useShell(): ConsoleShell {
  const s = useContext(ConsoleContext);
  if (!s) throw new Error('useShell outside the console');
  return s;
}
