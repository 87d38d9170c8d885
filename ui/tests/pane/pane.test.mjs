// One terminal pane in Chromium against a real quorvane-host: typing reaches
// the shell and its output the screen, a resize reaches the session, the
// find bar finds, links open through the opener, a hostile erase leaves it live.
// node pane.test.mjs QUORVANE_HOST OUTPUT_DIR
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchChromium, makeDataDir, openHostPage, serveInterface } from '../host-relay/relay.mjs';
import { buildPanePage, poll } from './pane-page.mjs';

const [hostPath, outputDir] = process.argv.slice(2);
if (!hostPath || !outputDir) throw new Error('usage: pane.test.mjs QUORVANE_HOST OUTPUT_DIR');
mkdirSync(outputDir, { recursive: true });

const dist = await buildPanePage(join(outputDir, 'pane-dist'));
const browser = await launchChromium();
const data = makeDataDir();
let opened;
const steps = [];
const step = async (name, run) => {
  const t0 = Date.now();
  await run();
  steps.push(`${name}: ${Date.now() - t0} ms`);
};

try {
  await serveInterface(browser.context, dist);
  opened = await openHostPage({
    context: browser.context,
    hostPath,
    dataDir: data.dataDir,
    home: data.home,
    path: `/pane.html?workspace=w1&cwd=${encodeURIComponent(data.home)}`,
  });
  const { page } = opened;
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  const text = () => page.evaluate(() => window.__pane.text());
  const calls = (command) =>
    page.evaluate((c) => window.__pane.calls.filter((x) => x.command === c), command);

  await step('session and first prompt', async () => {
    await poll('a session id', () => page.evaluate(() => window.__pane.sessionId()));
    await poll('a prompt on screen', async () => (await text()).trim() !== '');
    const [created] = await calls('create_session');
    assert.equal(created.args.cwd, data.home);
    assert.ok(
      created.args.cols > 80 && created.args.rows > 24,
      `fitted grid ${created.args.cols}x${created.args.rows}`,
    );
  });

  await step('type echo and see the marker', async () => {
    await page.click('[data-testid=terminal-container]');
    await page.keyboard.type('echo quorvane-$((40+2))');
    await page.keyboard.press('Enter');
    // The shell's arithmetic shows that the line reached it and the answer came back.
    await poll('the marker', async () => /^quorvane-42$/m.test(await text()));
  });

  await step('resize reaches the session', async () => {
    const before = (await calls('resize_session')).length;
    await page.setViewportSize({ width: 700, height: 420 });
    const resize = await poll('resize_session answered', async () => {
      const all = await calls('resize_session');
      return all.length > before && 'ok' in all.at(-1) ? all.at(-1) : null;
    });
    await page.keyboard.type('stty size');
    await page.keyboard.press('Enter');
    await poll('stty reporting the new size', async () =>
      new RegExp(`^${resize.args.rows} ${resize.args.cols}$`, 'm').test(await text()),
    );
  });

  await step('find bar', async () => {
    await page.keyboard.press('Control+f');
    const input = page.locator('[data-testid=terminal-find-bar] input');
    await input.waitFor();
    await input.fill('quorvane-42');
    await poll('the match selected', () =>
      page.evaluate(() => window.__pane.terminal().getSelection() === 'quorvane-42'),
    );
    assert.equal(await page.locator('text=No results').count(), 0);
    await input.fill('not-on-screen-xyz');
    await page.locator('text=No results').waitFor();
    await input.press('Escape');
    await page.locator('[data-testid=terminal-find-bar]').waitFor({ state: 'detached' });
  });

  await step('links', async () => {
    await page.click('[data-testid=terminal-container]');
    await page.keyboard.type('clear; echo see https://example.com/docs and /usr/bin/env:3');
    await page.keyboard.press('Enter');
    await poll('the links printed', async () => /^see https:\/\/example\.com\/docs and/m.test(await text()));
    // The centre of the cell holding `needle` on its output line.
    const cellOf = (needle) =>
      page.evaluate((needle) => {
        const t = window.__pane.terminal();
        const b = t.buffer.active;
        for (let y = b.viewportY; y < b.viewportY + t.rows; y++) {
          const line = b.getLine(y)?.translateToString(true) ?? '';
          if (!line.startsWith('see ')) continue;
          const x = line.indexOf(needle);
          const r = t.element.querySelector('.xterm-screen').getBoundingClientRect();
          const w = r.width / t.cols;
          const h = r.height / t.rows;
          return { x: r.left + (x + 2.5) * w, y: r.top + (y - b.viewportY + 0.5) * h };
        }
        return null;
      }, needle);
    const clickLink = async (needle, modifiers = []) => {
      const at = await cellOf(needle);
      assert.ok(at, `no cell for ${needle}`);
      await page.mouse.move(at.x, at.y - 3);
      await page.mouse.move(at.x, at.y);
      await page.waitForTimeout(100); // hover lets the terminal find the link
      for (const m of modifiers) await page.keyboard.down(m);
      await page.mouse.click(at.x, at.y);
      for (const m of modifiers) await page.keyboard.up(m);
    };
    await clickLink('https://');
    await poll('open_url called', async () => (await calls('plugin:opener|open_url')).length === 1);
    assert.deepEqual((await calls('plugin:opener|open_url'))[0].args, { url: 'https://example.com/docs' });
    await clickLink('/usr/bin');
    await page.waitForTimeout(100);
    assert.equal((await calls('plugin:opener|open_path')).length, 0, 'a plain click opens no file');
    await clickLink('/usr/bin', ['Control']);
    await poll('open_path called', async () => (await calls('plugin:opener|open_path')).length === 1);
    assert.deepEqual((await calls('plugin:opener|open_path'))[0].args, { path: '/usr/bin/env' });
  });

  await step('erase above from the bottom right leaves the pane live', async () => {
    // With no rows scrolled off (ED 3 drops them) this erase once threw in the
    // engine, losing the rest of the output and freezing the pane for good.
    await page.keyboard.type("printf '\\e[3J\\e[999;999H\\e[1J\\r'; echo AFTER-ERASE");
    await page.keyboard.press('Enter');
    await poll('the output after the erase', async () => /^AFTER-ERASE$/m.test(await text()), 5000);
    await page.keyboard.type('echo still-$((2+3))');
    await page.keyboard.press('Enter');
    await poll('the pane answering keys', async () => /^still-5$/m.test(await text()), 5000);
  });

  await step('a flood is caught up and Ctrl+C works right after', async () => {
    await page.click('[data-testid=terminal-container]');
    await page.keyboard.type('clear; seq 1 3000000; echo flood-$((6+1))');
    await page.keyboard.press('Enter');
    await poll('the marker after the flood', async () => /^flood-7$/m.test(await text()), 120000);
    // Every buffer row before the marker, scrollback included, is the next number: what parsing every byte gives.
    const rows = await page.evaluate(() => {
      const b = window.__pane.terminal().buffer.active;
      const out = [];
      for (let y = 0; y < b.length; y++) out.push(b.getLine(y)?.translateToString(true) ?? '');
      return out;
    });
    const marker = rows.indexOf('flood-7');
    assert.ok(marker > 1000, `marker at row ${marker}`);
    for (let i = 1; i <= 1000; i++) assert.equal(rows[marker - i], String(3000001 - i), `row ${marker - i}`);
    const reports = await calls('report_output_parsed');
    assert.ok(reports.length > 0, 'the page reports what it parsed');
    steps.push(`flood: the page parsed ${reports.at(-1).args.parsed} bytes of about 23.9 MB`);
    await page.keyboard.type('sleep 30');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+c');
    await page.keyboard.type('echo after-$((1+1))');
    await page.keyboard.press('Enter');
    await poll('the shell answering after Ctrl+C', async () => /^after-2$/m.test(await text()), 5000);
  });

  await page.screenshot({ path: join(outputDir, 'terminal-pane.png') });
  assert.deepEqual(pageErrors, []);
  console.log(steps.join('\n'));
} catch (error) {
  if (opened) {
    await opened.page.screenshot({ path: join(outputDir, 'terminal-pane-failed.png') }).catch(() => {});
    console.error('screen:\n' + (await opened.page.evaluate(() => window.__pane.text()).catch(() => '?')));
    console.error('host stderr:\n' + opened.host.stderr);
  }
  throw error;
} finally {
  if (opened) await opened.close();
  await browser.close();
  data.remove();
}
