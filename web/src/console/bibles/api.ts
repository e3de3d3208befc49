// The Bibles page's calls to the core.
import { open, type Caller, type CommandName, type TranslationMeta } from '../../bridge';

export function biblesApi(call: Caller<CommandName>) {
  return {
    list: () => call('list_translations', {}),
    // The core reads the file itself, off every window's thread: a whole Bible read and handed
    // over here would hold the console for seconds.
    importPath: (path: string) => call('import_translation', { path }),
    update: (t: Details) => call('update_translation_info', t),
    remove: (id: string) => call('remove_translation', { id }),
    openUrl: (url: string) => call('open_url', { url }),
  };
}

export type BiblesApi = ReturnType<typeof biblesApi>;

// The native file chooser for one Bible file; null when cancelled.
export async function pickBible(): Promise<string | null> {
  const got = await open({
    title: 'Import a Bible translation',
    filters: [{ name: 'Bible files (.xml, .json)', extensions: ['xml', 'json'] }],
  });
  return Array.isArray(got) ? (got[0] ?? null) : got;
}

// What the details dialog edits.
export type Details = Pick<TranslationMeta, 'id' | 'name' | 'abbrev' | 'edition' | 'copyright'>;
