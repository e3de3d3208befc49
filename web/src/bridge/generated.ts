// Generated from the command table by tools/bridge_types.cpp; do not edit.
// After changing a command or an event: ninja -C build bridge-types

export type BibleRef = { book: number; chapter: number; verse: number | null; end_verse: number | null };
export type VerseHit = { label: string; text: string; reference: BibleRef | null; translation: string };
export type BookShape = { name: string; chapters: number[] };
export type Slide = { kind: string; title: string; body: string; sub: string };
export type Folder = { id: string; name: string; kind: 'video' | 'audio' };
export type TranslationMeta = { id: string; name: string; abbrev: string; edition: string; copyright: string; bundled: boolean };
export type TranslationInfo = { id: string; name: string };
export type TranscriptEvent = { text: string; ms: number; seg: number };
export type SttHealth = { lag_s: number; ms: number; error: string | null };
export type ModelProgress = | { status: 'downloading'; model: string } | { status: 'progress'; loaded: number; total: number } | { status: 'unpacking' } | { status: 'error'; error: string };
export type Display = { index: number; name: string; width: number; height: number; primary: boolean; projector: boolean };

export interface CommandArgs {
  lookup: { input: string; translation?: string | null };
  lookup_live: { input: string; translation?: string | null; commit: boolean };
  set_live_context: { book: number; chapter: number };
  reset_live: Record<string, never>;
  verse_at: { book: number; chapter: number; verse: number; translation?: string | null };
  verse_range: { book: number; chapter: number; from: number; to: number; translation?: string | null };
  bible_structure: { translation?: string | null };
  show_verse: { hit: VerseHit };
  show_slide: { kind: string; title: string; body: string; sub: string; replay?: boolean | null };
  log_event: { level: string; message: string };
  open_log_folder: Record<string, never>;
  open_url: { url: string };
  media_folders: Record<string, never>;
  load_library: Record<string, never>;
  save_library: { json: string };
  list_translations: Record<string, never>;
  import_translation: { content: string; filename?: string | null };
  update_translation_info: { id: string; name: string; abbrev: string; edition: string; copyright: string };
  remove_translation: { id: string };
  start_listening: { device?: string | null; model: string; sessionName?: string | null; continueSession?: string | null };
  stop_listening: { summary?: string | null };
  speech_engines: Record<string, never>;
  list_audio_inputs: Record<string, never>;
  projector_show: Record<string, never>;
  projector_reopen: Record<string, never>;
  projector_close: Record<string, never>;
  projector_play: Record<string, never>;
  projector_to_display: { index: number; name?: string | null; fill: boolean };
  projector_toggle_fill: Record<string, never>;
  list_displays: Record<string, never>;
  identify_displays: Record<string, never>;
  identify_close: Record<string, never>;
}

export interface CommandResult {
  lookup: VerseHit[];
  lookup_live: VerseHit[];
  set_live_context: null;
  reset_live: null;
  verse_at: VerseHit | null;
  verse_range: VerseHit[];
  bible_structure: BookShape[];
  show_verse: Slide;
  show_slide: Slide;
  log_event: null;
  open_log_folder: null;
  open_url: null;
  media_folders: Folder[];
  load_library: string;
  save_library: null;
  list_translations: TranslationMeta[];
  import_translation: TranslationInfo;
  update_translation_info: null;
  remove_translation: null;
  start_listening: string;
  stop_listening: string | null;
  speech_engines: Record<string, boolean>;
  list_audio_inputs: string[];
  projector_show: null;
  projector_reopen: null;
  projector_close: null;
  projector_play: null;
  projector_to_display: null;
  projector_toggle_fill: null;
  list_displays: Display[];
  identify_displays: null;
  identify_close: null;
}

export type CommandName = keyof CommandArgs;

export interface CoreEvents {
  slide: Slide;
  'listen-status': string;
  'session-dir': string;
  'model-progress': ModelProgress;
  'model-ready': string;
  'stt-alive': null;
  level: number;
  'stt-health': SttHealth;
  'transcript-partial': TranscriptEvent;
  transcript: TranscriptEvent;
  'idle-stop': string;
  'projector-closed': null;
}

export interface PageEvents {
  'output-theme': Record<string, unknown>;
  'video-sync': { src: string; t: number; playing: boolean };
  'output-ready': null;
  'projector-key': string;
}
