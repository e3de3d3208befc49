// The look in force as the console keeps it: the stored object laid over the default look.
import { mergeLook, type OutputTheme } from '../../slides';
import { KEYS, type Prefs } from '../../lib/storage';

export type StoredLook = Record<string, unknown>;

const isLook = (v: unknown): v is StoredLook => typeof v === 'object' && v !== null && !Array.isArray(v);

// The fields the operator changed (an empty object when none, or when storage holds no object).
export function readLook(p: Prefs): StoredLook {
  return p.getJson<StoredLook>(KEYS.outputTheme, {}, isLook);
}

export function storedLook(p: Prefs): OutputTheme {
  return mergeLook(readLook(p));
}
