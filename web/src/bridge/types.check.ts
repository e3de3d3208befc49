// Compile-time checks of the generated command and event types: tsc (npm run typecheck, and the
// pages' build) fails when a line marked @ts-expect-error stops being an error, or an unmarked
// line becomes one. Never imported; nothing here runs.
import { emit, emitTo, invoke, listen } from '.';

export async function typeChecks(): Promise<void> {
  const hits = await invoke('lookup', { input: 'John 3:16' });
  const label: string = hits[0].label;
  await invoke('lookup', { input: 'John 3:16', translation: null });
  await invoke('media_folders');
  await invoke('bible_structure');
  await invoke('show_verse', { hit: hits[0] });
  const dir: string | null = await invoke('stop_listening', {});
  void label;
  void dir;

  // @ts-expect-error a misspelt argument name
  await invoke('lookup', { inptu: 'x' });
  // @ts-expect-error a required argument left out
  await invoke('lookup', {});
  // @ts-expect-error arguments of the wrong type
  await invoke('verse_at', { book: '42', chapter: 3, verse: 16 });
  // @ts-expect-error an argument the command does not take
  await invoke('media_folders', { folder: 'x' });
  // @ts-expect-error a command that does not exist
  await invoke('lookup_verse', { input: 'x' });
  // @ts-expect-error the arguments of a command that needs some
  await invoke('open_url');
  // @ts-expect-error the result is a list of hits, not a text
  const wrong: string = await invoke('lookup', { input: 'x' });
  void wrong;

  await listen('level', (m) => {
    const level: number = m.payload;
    void level;
  });
  await listen('transcript-partial', (m) => {
    // @ts-expect-error the payload is a TranscriptEvent
    const text: string = m.payload;
    void text;
  });
  // @ts-expect-error an event nobody sends
  await listen('levels', () => undefined);
  await emit('output-ready');
  await emitTo('output', 'video-sync', { src: 'a.mp4', t: 1, playing: true });
  // @ts-expect-error the core's events are not the pages' to send
  await emit('slide', { kind: 'verse', title: '', body: '', sub: '' });
  // @ts-expect-error a page event's payload is checked
  await emitTo('output', 'video-sync', { src: 'a.mp4' });
}
