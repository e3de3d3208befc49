import { useEffect, useRef } from 'react';
import { assetUrl, invoke, type Slide } from '../../bridge';
import { browserSoundDeps, VideoSound } from './videoSound';

// The console's sound player for the page's whole life, following the slide on screen.
export function useVideoSound(slide: Slide | null | undefined, status: (text: string) => void): VideoSound {
  const statusRef = useRef(status);
  statusRef.current = status;
  const sound = useRef<VideoSound | null>(null);
  sound.current ??= new VideoSound(browserSoundDeps((t) => statusRef.current(t)));
  useEffect(() => {
    sound.current!.follow(slide);
  }, [slide]);
  useEffect(() => () => sound.current!.dispose(), []);
  return sound.current;
}

export interface VideoItem {
  title: string;
  path: string;
}

export interface ShowVideoDeps {
  sound: VideoSound;
  // Forget the Blackout/Logo memory and end any followed reading.
  forget?: () => void;
  onScreen: (slide: Slide) => void;
  status: (text: string) => void;
}

// A media item on the output window as a video slide; the room hears the console's copy.
export async function showVideo(item: VideoItem, deps: ShowVideoDeps): Promise<void> {
  deps.forget?.();
  const url = assetUrl(item.path);
  void deps.sound.play(url);
  const slide = await invoke('show_slide', { kind: 'video', title: item.title, body: url, sub: '' });
  deps.onScreen(slide);
  deps.status(`Video: ${item.title}`);
}
