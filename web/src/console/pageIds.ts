// The console's page ids, each the name of its page's folder; the page table (pages.ts) gives each
// one its row. Imports nothing, so the shell's state and any page can name a page.
export const PAGE_IDS = ['live', 'service', 'media', 'look', 'bibles', 'settings'] as const;

export type PageId = (typeof PAGE_IDS)[number];
