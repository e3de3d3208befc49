// The Media page's calls to the core.
import { command, open, type Caller, type CommandName } from '../../bridge';
import { AUDIO_VIDEO } from '../../lib/media';

export const call: Caller<CommandName> = (cmd, args) => command(cmd, args);

export async function pickMedia(label: string): Promise<string[]> {
  const got = await open({
    title: `Add audio or video to ${label}`,
    multiple: true,
    filters: [{ name: 'Audio and video', extensions: AUDIO_VIDEO }],
  });
  return got == null ? [] : Array.isArray(got) ? got : [got];
}

export async function pickSongbook(): Promise<string | null> {
  const got = await open({ title: 'Open a songbook', filters: [{ name: 'Songbook', extensions: ['json'] }] });
  return Array.isArray(got) ? (got[0] ?? null) : got;
}
