// The door of the first-run setup: its store (the Settings page opens the setup again).
export { setupStore } from './use';
