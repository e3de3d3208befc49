// The door of the Live page, for the console's parts it feeds (never for another page): the hooks
// its engine calls the sermon notes and the recording through, and the transcript's line.
export type { NotesHooks, RecordingHooks } from './hooks';
export type { TranscriptLine } from './queue';
