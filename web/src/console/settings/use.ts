import { storeKey, useOwnStore } from '../context';
import type { SettingsState } from './store';

export const settingsStore = storeKey<SettingsState>('settings');

export const useSettingsState = (): SettingsState => useOwnStore(settingsStore);
