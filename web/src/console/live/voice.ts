// The wake word and the voice steps of the transcript pipelines: a command said after the wake
// word, the wake word alone taking the verse down, the clear phrases and (Hold off) the spoken
// navigation and corrections. Voice control itself (lib/voice.ts) comes in through the hooks.
import { normalise, stripAnnotations } from '../../lib/text';
import type { Screen } from '../screen';
import type { VoiceHooks } from './hooks';

interface VoiceStepsDeps {
  screen: Screen;
  // Read at each step: voice control is connected after the engine is made.
  voice: () => VoiceHooks;
  later: (fn: () => void, ms: number) => () => void;
  failed: (error: unknown) => void;
}

// The wake word heard alone in a partial takes the verse down only once no word has followed it
// for this long. A command said after it ("orv next verse") arrives within it, word by word from a
// streaming engine (a word every 300 ms, a 560 ms chunk at most) or in the segmented engine's next
// partial (every half second and its decoding), and cancels the take-down, which would otherwise
// put the slide before the verse on the wall until the command's own result replaced it. It stays
// under the streaming engine's second of silence before the utterance's final.
const WAKE_TAKE_DOWN_MS = 700;

export class VoiceSteps {
  private _wakeTakeDownSeg = -1;
  // The take-down that the wake word alone asked for in a partial of utterance `seg`, waiting to
  // see whether a command follows.
  private wakeWait: { seg: number; cancel: () => void } | null = null;
  private readonly sc: Screen;

  constructor(private readonly d: VoiceStepsDeps) {
    this.sc = d.screen;
  }

  private get voice(): VoiceHooks {
    return this.d.voice();
  }

  get wakeTakeDownSeg(): number {
    return this._wakeTakeDownSeg;
  }

  // The utterance whose wake word alone took the verse down (-1 for none).
  setWakeTakeDownSeg(seg: number): void {
    this._wakeTakeDownSeg = seg;
  }

  // A partial's text: true when it holds the wake word, and the partial is then done (a command
  // after the wake word waits for its final).
  partial(text: string, seg: number): boolean {
    const rest = this.voice.findWakeWord(text);
    if (rest !== null) {
      if (rest === '') this.wakeAlone(seg);
      // A command follows the wake word: only its final decides what the screen shows.
      else this.cancelWake(seg);
      return true;
    }
    // A revision without the wake word: the words no longer ask for a take-down.
    this.cancelWake(seg);
    return false;
  }

  // A final line: true when a voice step takes it, and the lookups then leave it alone.
  takesFinal(text: string, seg: number): boolean {
    const rest = this.voice.findWakeWord(text);
    if (rest !== null) {
      if (!(rest === '' && seg === this.wakeTakeDownSeg)) this.voice.wakeCommand(rest, seg);
      return true;
    }
    if (this.voice.isClearPhrase(normalise(text))) {
      void this.sc.clearScreen().catch((e: unknown) => this.d.failed(e));
      return true;
    }
    return !this.sc.hold && (this.voice.voiceNavigation(text) || this.voice.voiceCorrection(text));
  }

  // --- the wake word alone -----------------------------------------------------------------------

  // The first partial with nothing after the wake word waits; a second one in a row (the segmented
  // engine decodes the utterance again half a second later; a streaming engine never repeats a
  // partial) has heard that nothing followed, and takes the verse down at once.
  private wakeAlone(seg: number): void {
    if (seg === this.wakeTakeDownSeg) return;
    if (this.wakeWait?.seg === seg) return this.wakeTakeDown(seg);
    this.wakeWait?.cancel();
    this.wakeWait = { seg, cancel: this.d.later(() => this.wakeTakeDown(seg), WAKE_TAKE_DOWN_MS) };
  }

  private cancelWake(seg: number): void {
    if (this.wakeWait?.seg !== seg) return;
    this.wakeWait.cancel();
    this.wakeWait = null;
  }

  private wakeTakeDown(seg: number): void {
    this.cancelWake(seg);
    if (seg === this.wakeTakeDownSeg) return;
    this._wakeTakeDownSeg = seg;
    void this.sc.takeDown().catch((e: unknown) => this.d.failed(e));
  }

  // The final of an utterance whose partial is waiting to take the verse down: the wake word alone
  // takes it down now (its final, "ORV", may be too short a line to go further), anything else
  // leaves the decision to the final's own steps.
  settle(text: string, seg: number): void {
    if (this.wakeWait?.seg !== seg) return;
    if (this.voice.findWakeWord(stripAnnotations(text)) === '') this.wakeTakeDown(seg);
    else this.cancelWake(seg);
  }
}
