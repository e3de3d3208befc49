// The door of the sermon notes: their store, which the recording flow drives and its panels show.
export { SermonStore } from './store';
export { sermonStore } from './use';
