// The Bibles page's calls to the core.
import type { Caller, CommandName, TranslationMeta } from '../../bridge';

export function biblesApi(call: Caller<CommandName>) {
  return {
    list: () => call('list_translations', {}),
    importText: (content: string, filename: string) => call('import_translation', { content, filename }),
    update: (t: Details) => call('update_translation_info', t),
    remove: (id: string) => call('remove_translation', { id }),
    openUrl: (url: string) => call('open_url', { url }),
  };
}

export type BiblesApi = ReturnType<typeof biblesApi>;

// What the details dialog edits.
export type Details = Pick<TranslationMeta, 'id' | 'name' | 'abbrev' | 'edition' | 'copyright'>;
