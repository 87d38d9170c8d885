// Screenshots of the page in the dark theme and then the light one, as
// DIR/NAME-dark.png and DIR/NAME-light.png; the page is left dark.
import { join } from 'node:path';

export async function shootThemes(page, dir, name) {
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => {
      if (t === 'light') document.documentElement.setAttribute('data-theme', 'light');
      else document.documentElement.removeAttribute('data-theme');
    }, theme);
    await page.waitForTimeout(100);
    await page.screenshot({ path: join(dir, `${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.removeAttribute('data-theme'));
}
