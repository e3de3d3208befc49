// The Settings page's calls to the core.
import type { Caller, CommandName } from '../../bridge';

export function settingsApi(call: Caller<CommandName>) {
  return {
    ensureModel: (model: string) => call('ensure_model', { model }),
    setKey: (key: string) => call('set_deepgram_key', { key }),
    mediaTools: () => call('media_tools', {}),
    openRecordings: () => call('open_session_folder', { dir: null }),
    openLogFolder: () => call('open_log_folder', {}),
    openUrl: (url: string) => call('open_url', { url }),
  };
}

export type SettingsApi = ReturnType<typeof settingsApi>;
