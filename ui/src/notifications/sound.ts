// The short sound that announces a notification.

/** One MPEG-1 Layer III frame of silence (417 bytes, 128 kbit/s, 44.1 kHz). */
export const notificationClip = 'data:audio/mpeg;base64,//uQZAAA' + 'A'.repeat(548);

/** Plays the clip at `volume` (0 to 100) unless `muted`; never throws. */
export function playNotificationSound(muted: boolean, volume: number): void {
  if (muted) return;
  try {
    const audio = new Audio(notificationClip);
    audio.volume = Math.min(Math.max(volume / 100, 0), 1);
    const played = audio.play();
    if (played !== undefined) played.catch(() => {});
  } catch {
    // A missing audio back end must not disturb the notification.
  }
}
