// What the console uses of the Look page: the look's owner (the console's `look`, a LookStore).
// The backgrounds panel the Service page shares is in ui/backgrounds.
export { LookStore, type LookOverride, type LookState } from './store';

// This folder is the page "look" of the page table.
declare module '../pageIds' {
  interface PageRegistry {
    look: true;
  }
}
