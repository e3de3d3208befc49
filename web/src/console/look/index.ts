// The Look page's folder names it in the page table; no other room reaches into it (the console's
// look, a LookStore, is wired by the console itself, and the backgrounds panel the Service page
// shares is in ui/backgrounds).
declare module '../pageIds' {
  interface PageRegistry {
    look: true;
  }
}

// A module, so the declaration above adds to the page ids rather than standing alone.
export {};
