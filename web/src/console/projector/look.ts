// The look in force as the console keeps it: the stored object laid over the default look.
import { mergeLook, type OutputTheme } from '../../slides';

export const LOOK_KEY = 'quelt-output-theme';

export function storedLook(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): OutputTheme {
  try {
    const text = storage?.getItem(LOOK_KEY);
    return mergeLook(text ? JSON.parse(text) : null);
  } catch {
    return mergeLook(null);
  }
}
