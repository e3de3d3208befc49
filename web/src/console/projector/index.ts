// The door of the projector's parts: showing a video on the output with its sound.
export { showVideo } from './showVideo';
