// The console's page ids, each the name of its page's folder. Imports nothing, so the shell's
// state and any page can name a page. Each page folder adds its id to PageRegistry itself (a
// `declare module` beside its hooks), so a new page is its folder and its row in pages.ts.
// eslint-disable-next-line import/no-unused-modules -- each page folder's `declare module` adds to it
export interface PageRegistry {}

export type PageId = keyof PageRegistry & string;
