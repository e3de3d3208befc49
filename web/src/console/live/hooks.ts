// The Live engine's neighbours: voice control (with the reading follow), quotations, sermon notes
// and the service recording. Each is a typed interface the engine calls at fixed points; the
// defaults do nothing until the page that owns it fills it in.

// The voice steps the pipelines call in a fixed order; until voice control exists they take nothing.
export interface VoiceHooks {
  findWakeWord(text: string): string | null;
  wakeCommand(rest: string, seg: number): void;
  isClearPhrase(normalised: string): boolean;
  voiceNavigation(text: string): boolean;
  voiceCorrection(text: string): boolean;
  followStep(partial: string | null, seg: number): void;
  followFinal(text: string, seg: number): void;
  followTokens(text: string): string[];
  resetHeard(skipSeg: number, skipCount: number): void;
}

export interface NotesHooks {
  // The spoken title and points of a cleaned final line; answers the messages to show, in order.
  titleAndOutline(text: string): string[];
  keyLine(text: string): void;
  // The note a followed reading's slide leaves ("label — first words"): not a key line, so the
  // key-line rules (length, keywords) never drop it.
  followNote(text: string): void;
  // `trigger` is null for a show nobody's words brought up (Find a verse, Shown recently,
  // navigation); an empty text is a show from speech with no line to quote.
  verseShown(label: string, text: string, trigger: string | null): void;
  forgetLabel(label: string): void;
}

export interface RecordingHooks {
  verseShown(entry: { at: number; label: string; translation: string; text: string }): void;
  transcript(entry: { at: number; text: string }): void;
}

export interface QuoteHooks {
  search(text: string): void;
}

export const noVoice: VoiceHooks = {
  findWakeWord: () => null,
  wakeCommand: () => undefined,
  isClearPhrase: () => false,
  voiceNavigation: () => false,
  voiceCorrection: () => false,
  followStep: () => undefined,
  followFinal: () => undefined,
  followTokens: () => [],
  resetHeard: () => undefined,
};

export const noNotes: NotesHooks = {
  titleAndOutline: () => [],
  keyLine: () => undefined,
  followNote: () => undefined,
  verseShown: () => undefined,
  forgetLabel: () => undefined,
};

export const noRecording: RecordingHooks = { verseShown: () => undefined, transcript: () => undefined };
export const noQuotes: QuoteHooks = { search: () => undefined };
