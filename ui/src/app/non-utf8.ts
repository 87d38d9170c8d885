// Entries whose name on disk is not UTF-8 come marked (`non_utf8`): their
// texts only show the name, lossily or as a placeholder, and may be another
// file's name, so no action may take them as a path. The one refusal.
import { notify } from '../notifications/notify';

export const kNonUtf8Title = 'This file cannot be used from here';
export const kNonUtf8Reason =
  'Its name on disk is not valid UTF-8, so the name shown only stands for it and may be another file\u2019s. Use a terminal for this file.';

/**
 * Says, where the user looks, that nothing was done with `shown`. `clicks`
 * is the click's count (its `detail`): the later clicks of a double click
 * say nothing more, as its first click already said it.
 */
export function refuseNonUtf8(shown: string, clicks = 1): void {
  if (clicks > 1) return;
  notify('error', `${kNonUtf8Title}: ${shown}`, kNonUtf8Reason);
}
