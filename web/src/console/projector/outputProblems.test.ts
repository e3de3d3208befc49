import { describe, expect, it, vi } from 'vitest';
import { EventStore, type Listen } from '../../state/events';
import { followOutputProblems } from './outputProblems';

function rig() {
  const handlers = new Map<string, (m: { event: string; payload: unknown }) => void>();
  const listen = (async (event: string, cb: (m: { event: string; payload: unknown }) => void) => {
    handlers.set(event, cb);
    return async () => undefined;
  }) as unknown as Listen;
  const store = new EventStore(listen, (f) => f());
  const warn = vi.fn();
  const displaysChanged = vi.fn();
  const videoFailed = vi.fn();
  const titles: Record<string, string> = { 'http://127.0.0.1:1/t/m/general-video/18f24377e68caa37.mp4': 'countdown' };
  const stop = followOutputProblems({
    on: store.on.bind(store),
    warn,
    displaysChanged,
    videoTitle: (src) => titles[src] ?? null,
    videoFailed,
  });
  const send = (event: string, payload: unknown) => handlers.get(event)?.({ event, payload });
  return { warn, displaysChanged, videoFailed, stop, send };
}

describe('followOutputProblems', () => {
  it('tells each problem of the output in one notice of its own, the same one again replacing it', () => {
    const { warn, displaysChanged, send, stop } = rig();
    send('projector-display-lost', null);
    send('slide-refused', 'the slide is not an object');
    send('video-failed', { src: 'http://127.0.0.1:1/t/m/Main/My%20clip.mp4', reason: 'the file is damaged' });
    send('video-failed', null);
    expect(warn.mock.calls).toEqual([
      [
        "The projector's display was disconnected: the output is now a window on the main screen.",
        'projector-display-lost',
      ],
      [
        'The output could not draw a slide it was sent (the slide is not an object); it keeps the slide it showed.',
        'slide-refused',
      ],
      [
        'The video could not be played: My clip.mp4 (the file is damaged).',
        'video-failed-http://127.0.0.1:1/t/m/Main/My%20clip.mp4',
      ],
    ]);
    expect(displaysChanged).toHaveBeenCalledTimes(1);
    stop();
    send('slide-refused', 'again');
    expect(warn).toHaveBeenCalledTimes(3);
  });

  it('names a video by its title, and says a video failed so the media list can be read again', () => {
    const { warn, videoFailed, send } = rig();
    const src = 'http://127.0.0.1:1/t/m/general-video/18f24377e68caa37.mp4';
    send('video-failed', { src, reason: 'the file is missing or is not a video this computer can play' });
    expect(warn.mock.calls).toEqual([
      [
        'The video could not be played: countdown (the file is missing or is not a video this computer can play).',
        `video-failed-${src}`,
      ],
    ]);
    expect(videoFailed.mock.calls).toEqual([[src]]);
  });
});
