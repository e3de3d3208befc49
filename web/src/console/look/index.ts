// What other pages use of the Look page: the backgrounds panel (the Service page gives one item a
// background with it) and the look's owner (the console's `look`, a LookStore).
export { BackgroundsPanel, type BackgroundsPanelProps } from './BackgroundsPanel';
export { LookStore, type LookOverride, type LookState } from './store';
