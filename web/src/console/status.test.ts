// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { MediaItem } from '../bridge';
import { installBridge } from '../testing/fakeBridge';
import { freshPageEachTest } from '../testing/pageTest';
import type { AudioLike } from './media/roomAudio';
import { Console } from './shell';

const KJV = { id: 'kjv', name: 'King James Version', abbrev: 'KJV', edition: '', copyright: '', bundled: true };
const WEB = { id: 'web', name: 'World English Bible', abbrev: 'WEB', edition: '', copyright: '', bundled: false };
const WELCOME = { kind: 'text', title: 'Welcome', body: 'Good morning', sub: '' };
const HYMN: MediaItem = {
  id: 'h1',
  folder: 'song-audio',
  kind: 'audio',
  title: 'Opening hymn',
  added: 1,
  path: '/m/song-audio/1.wav',
} as MediaItem;

// A real console on a fake core that keeps a translation list, and a silent room player.
function rig() {
  let translations = [KJV];
  installBridge(async (cmd, args) => {
    const a = (args ?? {}) as Record<string, unknown>;
    switch (cmd) {
      case 'list_translations':
        return translations;
      case 'dialog.open':
        return '/home/op/web.xml';
      case 'import_translation':
        translations = [KJV, WEB];
        return { ...WEB, skipped_books: [] };
      case 'remove_translation':
        translations = translations.filter((t) => t.id !== a.id);
        return null;
      case 'show_slide':
        return { kind: a.kind, title: a.title, body: a.body, sub: a.sub };
      default:
        return null;
    }
  });
  const audio = Object.assign(new EventTarget(), {
    src: '',
    loop: false,
    volume: 1,
    paused: true,
    currentTime: 0,
    duration: NaN,
    play: async () => undefined,
    pause: () => undefined,
    load: () => undefined,
    removeAttribute: () => undefined,
  }) as unknown as AudioLike;
  const c = new Console({ audio });
  c.start();
  // Nothing was on screen before: the console comes up without a slide of its own.
  const status = () => c.shell.get().status;
  return { c, status };
}

freshPageEachTest();

type Rig = ReturnType<typeof rig>;
const putUp = (r: Rig) => r.c.screen.serial(async () => r.c.screen.otherSlideShown({ ...WELCOME }));
const key = async (r: Rig, k: string) => {
  r.c.screen.handleKey(k);
  await r.c.screen.settled();
};

describe('a status text that describes how things stand', () => {
  // [what, the steps that lead to the text, the text, the change after which it no longer holds]
  it.each<[string, (r: Rig) => Promise<unknown>, string, (r: Rig) => Promise<unknown>]>([
    [
      'nothing to take down from a blackout, then a slide goes up',
      async (r) => {
        await key(r, 'b');
        await key(r, 'u');
      },
      'Nothing to take down: the screen is blacked out.',
      putUp,
    ],
    [
      'the blackout, then a slide goes up',
      (r) => key(r, 'b'),
      'Blackout · Hold is on: detected verses wait for you.',
      putUp,
    ],
    [
      'the logo, then a slide goes up',
      (r) => key(r, 'Escape'),
      'Logo · Hold is on: detected verses wait for you.',
      putUp,
    ],
    [
      'Hold on, then Hold off by another page',
      (r) => key(r, 'h'),
      'Hold is on: detected verses wait for you.',
      async (r) => r.c.screen.setHold(false),
    ],
    [
      'a translation loaded, then removed',
      (r) => r.c.bibles.importPicked(),
      'Translation loaded: World English Bible',
      async (r) => {
        r.c.bibles.openDetails(WEB);
        await r.c.bibles.remove();
      },
    ],
    [
      'a track playing in the room, then stopped',
      (r) => r.c.room.play(HYMN),
      'Playing Opening hymn',
      async (r) => r.c.room.stop(),
    ],
    [
      'the restored slide, then another',
      async (r) => {
        await putUp(r);
        r.c.setStatus('Restored the slide that was on screen before the restart.', r.c.screen.whileShown());
      },
      'Restored the slide that was on screen before the restart.',
      putUp,
    ],
  ])('%s: goes once it no longer holds', async (_what, lead, text, change) => {
    const r = rig();
    await lead(r);
    await r.c.screen.settled();
    expect(r.status()).toBe(text);
    // Other changes leave it.
    r.c.lists.update({ displays: [] });
    expect(r.status()).toBe(text);
    await change(r);
    await r.c.screen.settled();
    expect(r.status()).toBe('');
  });

  it('the screen cleared by the operator goes when the slide comes back; the text of that stays', async () => {
    const r = rig();
    await putUp(r);
    await r.c.screen.clearScreen();
    expect(r.status()).toBe('Screen cleared. Press L to bring the slide back.');
    await key(r, 'l');
    expect(r.status()).toBe('Back on screen. AI can change the screen again.');
    await putUp(r);
    expect(r.status()).toBe('');
  });

  it('a text that tells of something done stays until the next text, whatever changes', async () => {
    const r = rig();
    await key(r, 'b');
    r.c.setStatus('Could not save the song library: disk full');
    await putUp(r);
    r.c.screen.setHold(false);
    r.c.lists.update({ translations: [] });
    expect(r.status()).toBe('Could not save the song library: disk full');
  });
});
