import { ownStore, storeKey } from '../context';
import { log, notify } from '../notices';
import { settingsApi } from './api';
import { SettingsState } from './store';

export const settingsStore = storeKey<SettingsState>('settings');

export const settingsRow = ownStore(
  settingsStore,
  (c) =>
    new SettingsState({
      api: settingsApi(c.caller),
      prefs: c.prefs,
      model: () => c.listening.get().model,
      // The chosen speech model (stored by the Settings page).
      setModel: (model) => c.listening.update({ model }),
      log,
      notice: notify,
    }),
);

// This folder is the page "settings" of the page table.
declare module '../pageIds' {
  interface PageRegistry {
    settings: true;
  }
}
