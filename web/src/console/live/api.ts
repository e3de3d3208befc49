// The Live page's own calls to the core (the screen and the engine are handed theirs).
import { invoke, type VerseHit } from '../../bridge';

// The verses a typed reference names, in the translation shown.
export function findVerses(input: string, translation: string): Promise<VerseHit[]> {
  return invoke('lookup', { input, translation });
}
