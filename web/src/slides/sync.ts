// How a follower video keeps to the console's clock: small drifts are absorbed by running 4 %
// fast or slow, so the picture never stutters; only a drift beyond 0.35 s jumps.

interface SyncMessage {
  src: string;
  t: number;
  playing: boolean;
}

interface PlayerState {
  paused: boolean;
  currentTime: number;
}

interface SyncStep {
  play?: boolean; // start the player
  pause?: boolean; // pause it
  seek?: number; // jump to this time
  rate?: number; // set the playback rate
}

const JUMP_DRIFT = 0.35;
const SETTLED_DRIFT = 0.04;

export function syncStep(src: string, player: PlayerState, msg: SyncMessage): SyncStep | null {
  if (msg.src !== src || !Number.isFinite(msg.t)) return null;
  const step: SyncStep = {};
  if (msg.playing && player.paused) step.play = true;
  if (!msg.playing && !player.paused) step.pause = true;
  const d = player.currentTime - msg.t;
  if (Math.abs(d) > JUMP_DRIFT) {
    step.seek = msg.t;
    step.rate = 1;
  } else if (msg.playing) {
    step.rate = Math.abs(d) < SETTLED_DRIFT ? 1 : d > 0 ? 0.96 : 1.04;
  }
  return step;
}
