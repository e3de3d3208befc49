// Class names the setup pages share.

// A box laid out on its own: a change inside it (a key typed in a text box, a title in a column)
// lays out this box, not the page around it; without it, one key in a box of a flex or grid row
// lays out every thumbnail and button of the columns again. Its size must come from outside its
// content: a height given with it, or the grid area it fills.
export const laidOutAlone = '[contain:strict]';
export const card = 'rounded-lg border border-border bg-card p-4 text-card-foreground';
export const heading = 'mb-3 text-sm font-semibold';
export const note = 'text-xs text-muted-foreground';
export const button =
  'rounded-md bg-secondary px-3 py-1.5 text-sm text-secondary-foreground hover:bg-accent focus-visible:outline-2 focus-visible:outline-ring disabled:opacity-50';
export const primary =
  'rounded-md bg-primary px-3 py-1.5 text-sm font-medium text-primary-foreground focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-ring disabled:opacity-50';
export const field =
  'w-full rounded-md border border-input bg-background px-2.5 py-1.5 text-sm focus-visible:outline-2 focus-visible:outline-ring';
