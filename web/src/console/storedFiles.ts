// Stored files the core found damaged at this start and set aside (the media library's list, the
// AI settings, the song library, ...). The operator is told about each in a warning that stays
// until it is closed: what the file was, what that means, and where the damaged copy is kept. The
// core hands the notices out once per start, so a console built again does not repeat them.
import type { Caller, StoredFileNotice } from '../bridge';

interface StoredFileDeps {
  call: Caller<'stored_file_notices'>;
  warn: (notice: StoredFileNotice) => void;
  log: (message: string) => void;
}

export async function tellStoredFiles(d: StoredFileDeps): Promise<void> {
  let notices: StoredFileNotice[];
  try {
    notices = await d.call('stored_file_notices', {});
  } catch (e) {
    d.log(`stored_file_notices: ${String(e)}`);
    return;
  }
  if (!Array.isArray(notices)) return;
  for (const n of notices) d.warn(n);
}
