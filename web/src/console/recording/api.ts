// The recording flow's calls to the core, and what it needs of the rest of the console.
import type { Caller, LlmSettings } from '../../bridge';

export type RecordingCaller = Caller<
  | 'start_listening'
  | 'stop_listening'
  | 'last_session'
  | 'read_session'
  | 'save_session_file'
  | 'open_session_folder'
  | 'llm_complete'
  | 'llm_settings'
  | 'set_llm_settings'
  | 'reset_live'
  | 'set_live_context'
  | 'show_slide'
  | 'lookup_live'
  | 'media_tools'
>;

export const NO_LLM: LlmSettings = { enabled: false, protocol: 'openai', base_url: '', model: '', has_key: false };

// The core's error texts sometimes arrive as "Error: …"; the operator is shown the message.
export function errorText(e: unknown): string {
  return String(e instanceof Error ? e.message : e).replace(/^Error: /, '');
}
