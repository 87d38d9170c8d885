// Completions accepted over words whose characters the line editor erases
// in units of its own, in real bash, zsh and fish behind one pane each: an
// NFD word (a letter and its combining mark), a ZWJ emoji sequence, wide
// CJK. The value replaces the typed word and nothing before it: the run
// command prints exactly the accepted name.
// node completion-unicode.test.mjs QUORVANE_HOST OUTPUT_DIR
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium, makeDataDir, openHostPage, serveInterface } from '../host-relay/relay.mjs';
import { buildPanePage, poll } from './pane-page.mjs';

const [hostPath, outputDir] = process.argv.slice(2);
if (!hostPath || !outputDir) throw new Error('usage: completion-unicode.test.mjs QUORVANE_HOST OUTPUT_DIR');
mkdirSync(outputDir, { recursive: true });

const family = '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}';
// Typed word (differing in case, so the whole word is replaced), file name.
const words = [
  ['an NFD word', 'CAFE\u0301', 'cafe\u0301-nfd.txt'],
  ['a ZWJ sequence', `${family}-FAM`, `${family}-family.txt`],
  ['a wide CJK word', '日本-GO', '日本-go.txt'],
];
// ZLE shows a zero-width character as <XXXX> unless COMBINING_CHARS is on:
// without it the screen is not the typed line, and nothing may be offered
// or erased for such a word (the last field: words offered).
const shells = [
  ['bash', '/bin/bash', {}, words],
  ['zsh', '/usr/bin/zsh', { '.zshrc': 'setopt combining_chars\n' }, words],
  ['zsh without COMBINING_CHARS', '/usr/bin/zsh', { '.zshrc': '' }, words.slice(2)],
  ['fish', '/usr/bin/fish', { '.config/fish/config.fish': 'set -g fish_greeting\n' }, words],
];

const dist = await buildPanePage(join(outputDir, 'completion-unicode-dist'));
const browser = await launchChromium();
let failed = false;
try {
  await serveInterface(browser.context, dist);
  for (const [shellName, shellPath, rcFiles, offered] of shells) {
    const data = makeDataDir();
    let opened;
    try {
      for (const [name, text] of Object.entries(rcFiles)) {
        mkdirSync(join(data.home, name, '..'), { recursive: true });
        writeFileSync(join(data.home, name), text);
      }
      for (const [, , file] of words) writeFileSync(join(data.home, file), '');
      process.env.SHELL = shellPath;
      opened = await openHostPage({
        context: browser.context,
        hostPath,
        dataDir: data.dataDir,
        home: data.home,
        path: `/pane.html?workspace=w1&completion=1&cwd=${encodeURIComponent(data.home)}`,
      });
      const { page } = opened;
      const text = () => page.evaluate(() => window.__pane.text());
      await poll('a session id', () => page.evaluate(() => window.__pane.sessionId()));
      await poll('a prompt on screen', async () => (await text()).trim() !== '', 20000);
      await page.waitForTimeout(500);
      await page.click('[data-testid=terminal-container]');
      const popup = page.locator('[data-testid=completion-popup]');
      for (const word of words) {
        const [what, typed, file] = word;
        await page.keyboard.type(`printf '<%s>\\n' ${typed}`);
        if (!offered.includes(word)) {
          // Longer than the popup's quiet time and its answer.
          await page.waitForTimeout(1500);
          if ((await popup.count()) !== 0) throw new Error(`${shellName}: a popup for ${typed}`);
          await page.keyboard.press('Enter');
          await poll(`${shellName} printing ${typed}`, async () => (await text()).includes(`<${typed}>`));
          console.log(`ok   ${shellName}: nothing offered for ${what}, the line kept`);
          await page.keyboard.type('clear');
          await page.keyboard.press('Enter');
          await poll('a cleared screen', async () => !(await text()).includes(`<${typed}>`));
          continue;
        }
        await popup.waitFor({ timeout: 10000 });
        for (let i = 0; ; i++) {
          const selected = await popup.locator('[role=option][aria-selected=true]').textContent();
          if ((selected ?? '').includes(file)) break;
          if (i === 20) throw new Error(`${shellName}: ${file} not offered for ${typed}`);
          await page.keyboard.press('ArrowDown');
        }
        await page.keyboard.press('Tab');
        await popup.waitFor({ state: 'detached', timeout: 5000 });
        await page.keyboard.press('Enter');
        const printed = new RegExp(`^<${file.replace(/[.]/g, '\\.')}>$`, 'm');
        await poll(`${shellName} printing ${file}`, async () => printed.test(await text())).catch(
          async (error) => {
            throw new Error(`${error.message}; the screen:\n${await text()}`);
          },
        );
        console.log(`ok   ${shellName}: ${what} accepted, the line before it kept`);
        await page.keyboard.type('clear');
        await page.keyboard.press('Enter');
        await poll('a cleared screen', async () => !printed.test(await text()));
      }
    } catch (error) {
      failed = true;
      console.log(`FAIL ${error && error.stack ? error.stack : error}`);
      if (opened)
        await opened.page
          .screenshot({ path: join(outputDir, `completion-${shellName}-failed.png`) })
          .catch(() => {});
    } finally {
      if (opened) await opened.close().catch(() => {});
      data.remove();
    }
  }
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
