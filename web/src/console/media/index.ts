// What other pages use of the Media page: the room audio player (the console's `room`), and the
// slot through which the Service page lends its open service and song library.
export type { RoomAudioPlayer, RoomPlayerState } from './roomAudio';
export { registerServiceHooks, songLibraryChanged, type ServiceAgendaItem, type ServiceHooks } from './slots';
