// The door of the recording flow: its panels, the Live page's sermon notes and the Settings
// page's AI summary settings.
export { AiPanel } from './AiPanel';
export { NotesPanel } from './NotesPanel';
