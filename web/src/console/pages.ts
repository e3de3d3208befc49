// The console's pages, each once: the header's tabs, the routing and the status line's hint all
// come from this table. A page is a folder named by its id and a row here.
import type { ComponentType } from 'react';
import type { OwnStore } from './context';
import type { PageId } from './pageIds';
import { biblesRow } from './bibles/use';
import { liveRow } from './live/use';
import { mediaRow } from './media/use';
import { serviceRow } from './service/use';
import { settingsRow } from './settings/use';
import { BiblesPage } from './bibles/BiblesPage';
import { LivePage } from './live/LivePage';
import { LookPage } from './look/LookPage';
import { MediaPage } from './media/MediaPage';
import { ServicePage } from './service/ServicePage';
import { SettingsPage } from './settings/SettingsPage';

export interface Page {
  id: PageId;
  label: string;
  // On the status line while nothing else is said.
  hint: string;
  component: ComponentType;
  // How the page's own store is made, once per console (a page without one has none).
  store?: OwnStore<unknown>;
}

const HINT_LIVE = 'Speak a reference and it shows at once. Say “next verse” to advance. B blackout · L logo · H hold.';
const HINT_SERVICE = 'Build the order of service, then run it: → or Page Down moves through every slide.';

export const PAGES = [
  { id: 'live', label: 'Live', hint: HINT_LIVE, component: LivePage, store: liveRow },
  { id: 'service', label: 'Service', hint: HINT_SERVICE, component: ServicePage, store: serviceRow },
  { id: 'media', label: 'Media', hint: HINT_LIVE, component: MediaPage, store: mediaRow },
  // The look is the console's shared store (the output's look): the page has none of its own.
  { id: 'look', label: 'Look', hint: HINT_LIVE, component: LookPage },
  { id: 'bibles', label: 'Bibles', hint: HINT_LIVE, component: BiblesPage, store: biblesRow },
  { id: 'settings', label: 'Settings', hint: HINT_LIVE, component: SettingsPage, store: settingsRow },
] as const satisfies readonly Page[];

export function pageOf(id: PageId): Page {
  return PAGES.find((p) => p.id === id) ?? PAGES[0];
}

// Every id of pageIds.ts has its row (a type error here names the one without).
const everyIdHasARow: Exclude<PageId, (typeof PAGES)[number]['id']> extends never ? true : never = true;
void everyIdHasARow;
