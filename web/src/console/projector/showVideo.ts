import { assetUrl, invoke, type Slide } from '../../bridge';
import type { VideoSound } from './videoSound';

interface VideoItem {
  title: string;
  path: string;
}

interface ShowVideoDeps {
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
