// The one notice of a damaged history file: start-up moved it aside and
// began a new one, and the user should know where the old commands went.
import { commandBindings } from '../bridge';
import { notify } from '../notifications/notify';

export const kDamagedHistoryTitle = 'Command history was damaged';

export function damagedHistoryBody(copy: string): string {
  return `A new history was started. The damaged file was kept as ${copy}.`;
}

/** Asks once whether start-up replaced the history file, and says so if it did. */
export async function announceDamagedHistory(): Promise<void> {
  const answer = await commandBindings.takeHistoryNotice();
  if (answer.status !== 'ok') {
    console.warn('[history] notice unavailable', answer.error);
    return;
  }
  if (answer.data !== null) notify('warning', kDamagedHistoryTitle, damagedHistoryBody(answer.data));
}
