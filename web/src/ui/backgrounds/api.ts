// The Look page's and the backgrounds panel's calls to the core.
import { assetUrl, command, open, type UserBackground } from '../../bridge';
import { stockRows, type StockEntry } from '../../lib/backgrounds/stock';

export const listOwn = (): Promise<UserBackground[]> => command('list_user_backgrounds', {});
export const addOwn = (paths: string[]): Promise<UserBackground[]> => command('import_user_backgrounds', { paths });
export const removeOwn = (id: string): Promise<UserBackground[]> => command('delete_user_background', { id });
export const openUrl = (url: string): Promise<null> => command('open_url', { url });

// The address of the stock entry's file on this computer, downloading it the first time.
export async function fetchStock(e: StockEntry): Promise<string> {
  return assetUrl(await command('fetch_background', { id: e.id, url: e.downloadUrl, video: e.kind === 'video' }));
}

// The served catalog; a failed request or a body that is not a list gives none.
export async function stockCatalog(): Promise<StockEntry[]> {
  try {
    const r = await fetch('/backgrounds/manifest.json', { cache: 'no-cache' });
    if (!r.ok) return [];
    return stockRows(await r.json());
  } catch {
    return [];
  }
}

export async function pickOwnFiles(): Promise<string[]> {
  const got = await open({
    title: 'Add your own pictures or videos',
    multiple: true,
    filters: [
      { name: 'Pictures and videos', extensions: ['jpg', 'jpeg', 'png', 'webp', 'gif', 'mp4', 'm4v', 'mov', 'webm'] },
    ],
  });
  return got == null ? [] : Array.isArray(got) ? got : [got];
}
