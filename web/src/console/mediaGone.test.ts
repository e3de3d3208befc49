// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { assetUrl, type MediaItem } from '../bridge';
import { installBridge } from '../testing/fakeBridge';
import { freshPageEachTest, quietSound } from '../testing/pageTest';
import { Console } from './shell';

const COUNTDOWN = {
  id: '18f24377e68caa37',
  folder: 'general-video',
  kind: 'video',
  title: 'countdown',
  file: '18f24377e68caa37.mp4',
  duration_s: null,
  youtube_id: null,
  channel: null,
  source_url: null,
  added: 1,
  path: '/data/media/general-video/18f24377e68caa37.mp4',
} satisfies MediaItem;

freshPageEachTest();

// The console on a core whose media list loses the countdown once its file is gone.
async function rig() {
  let onDisk = true;
  const { bridge, send } = installBridge(async (cmd) => (cmd === 'list_media' ? (onDisk ? [COUNTDOWN] : []) : null));
  const c = new Console({ sound: quietSound() });
  c.start();
  await expect.poll(() => c.media.state.get().items.length).toBe(1);
  const warned = () =>
    bridge.invoke.mock.calls
      .filter(([cmd, a]) => cmd === 'log_event' && (a as { level: string }).level === 'warn')
      .map(([, a]) => (a as { message: string }).message);
  return { c, send, warned, gone: () => (onDisk = false) };
}

describe('a media video the output could not play', () => {
  it.each([
    ['the video on screen', true],
    ['a video of the library, shown by another window', false],
  ])('%s is named by its title, and the list is read again without it', async (_, shown) => {
    const r = await rig();
    const src = assetUrl(COUNTDOWN.path);
    if (shown)
      await r.c.screen.serial(async () =>
        r.c.screen.otherSlideShown({ kind: 'video', title: 'countdown', body: src, sub: '' }),
      );
    r.gone();
    r.send('video-failed', { src, reason: 'the file is missing or is not a video this computer can play' });
    expect(r.warned()).toEqual([
      'The video could not be played: countdown (the file is missing or is not a video this computer can play).',
    ]);
    await expect.poll(() => r.c.media.state.get().items).toEqual([]);
  });

  it('a video that is no media item is named by its file', async () => {
    const r = await rig();
    r.send('video-failed', { src: 'asset://localhost/elsewhere/clip%20one.mp4', reason: 'the file is damaged' });
    expect(r.warned()).toEqual(['The video could not be played: clip one.mp4 (the file is damaged).']);
  });
});
