// The AI command overlay and inline Ask AI on one terminal pane in Chromium,
// against a real quorvane-host, a real bash and a Codex service on loopback
// (fake-provider.mjs): an accepted command lands on the shell's line unrun; a
// proposed command holding a carriage return cannot be inserted; and the
// pane's screen reaches the provider only while Terminal AI is on; an answer
// loads nothing from another host and its links open only through the opener;
// a long answer streamed in pieces is drawn as its whole markdown; an answer
// cut short (Messages API on the same loopback service) stays with its error,
// and the next request holds user and assistant in turn.
// Run under tests/auth/with_keyring.sh unlocked (the Codex sign-in is stored there).
// node ai.test.mjs QUORVANE_HOST OUTPUT_DIR
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { check, exitWithResult, expectEqual } from '../checks.mjs';
import { launchChromium, makeDataDir, openHostPage, serveInterface } from '../host-relay/relay.mjs';
import {
  deltaEvent,
  messagesEvent,
  messagesTextEvent,
  pointHostAtProvider,
  signInCodex,
  startFakeProvider,
} from './fake-provider.mjs';
import { buildPanePage, poll } from './pane-page.mjs';

const [hostPath, outputDir] = process.argv.slice(2);
if (!hostPath || !outputDir) throw new Error('usage: ai.test.mjs QUORVANE_HOST OUTPUT_DIR');
mkdirSync(outputDir, { recursive: true });

const askPrompt = 'You are an assistant embedded in a developer terminal.';
const provider = await startFakeProvider((body) =>
  body.instructions.startsWith(askPrompt)
    ? ['Try one of these:\n\n```bash\nls -la\n```\n\n', '```bash\necho safe\rtouch pwned-by-ai\n```\n']
    : ['touch made-by-ai'],
);
await pointHostAtProvider(provider.base);

const dist = await buildPanePage(join(outputDir, 'ai-dist'));
const browser = await launchChromium();
const data = makeDataDir();
let opened;
try {
  await serveInterface(browser.context, dist);
  opened = await openHostPage({
    context: browser.context,
    hostPath,
    dataDir: data.dataDir,
    home: data.home,
    path: `/pane.html?workspace=w1&ai=1&cwd=${encodeURIComponent(data.home)}`,
  });
  const { page, host } = opened;
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  const text = () => page.evaluate(() => window.__pane.text());
  const terminal = page.locator('[data-testid=terminal-container]');

  await signInCodex(host);
  for (const [cmd, args] of [
    ['set_terminal_ai_enabled', { enabled: true }],
    ['set_terminal_ai_provider', { provider: 'codex' }],
    ['set_terminal_ai_model', { model: 'gpt-5.4-mini' }],
  ])
    expectEqual((await host.call(cmd, args)).ok, null, cmd);
  await poll('a session id', () => page.evaluate(() => window.__pane.sessionId()));
  await poll('a prompt on screen', async () => (await text()).trim() !== '');
  await page.evaluate(() => window.__pane.loadAi('gpt-5.4-mini'));

  await terminal.click();
  await page.keyboard.type('echo SCREEN-MARK-$((6*7))');
  await page.keyboard.press('Enter');
  await poll('the marker echoed', async () => /^SCREEN-MARK-42$/m.test(await text()));

  /** Makes the shell's current line visible: wraps it in an echo and runs it. */
  const echoed = async () => (await text()).match(/^<([^>\n]*)>$/gm) ?? [];
  const shellLine = async () => {
    const seen = (await echoed()).length;
    await terminal.click();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('echo "<');
    await page.keyboard.press('Control+e');
    await page.keyboard.type('>"');
    await page.keyboard.press('Enter');
    const found = await poll('the line echoed', async () => {
      const lines = await echoed();
      return lines.length > seen && lines;
    });
    return found.at(-1).slice(1, -1);
  };

  await check(
    'the AI command overlay puts the accepted command on the shell line without running it',
    async () => {
      await page.keyboard.type('make a file');
      await page.keyboard.press('Control+Space');
      const overlay = page.locator('[data-testid=terminal-ai-overlay]');
      await overlay
        .locator('[data-testid=terminal-ai-suggestion-0]', { hasText: 'touch made-by-ai' })
        .waitFor();
      const request = provider.requests.at(-1);
      if (!request.input[0].content.includes('make a file'))
        throw new Error(
          'the request lacks the prompt: ' + JSON.stringify(request.input[0].content).slice(0, 600),
        );
      if (!JSON.stringify(request).includes('SCREEN-MARK-42')) throw new Error('recent output not sent');
      await page.screenshot({ path: join(outputDir, 'ai-command.png') });
      await page.keyboard.press('Tab');
      await overlay.waitFor({ state: 'detached' });
      expectEqual(await shellLine(), 'touch made-by-ai', 'shell line');
      expectEqual(existsSync(join(data.home, 'made-by-ai')), false, 'the command ran');
    },
  );

  // The shell puts keys typed while its last command ends on its next line;
  // the pane's copy of the line, which takes no keys while a command runs, lacks them.
  await check('an accepted AI command replaces a line typed ahead while the last command ran', async () => {
    await terminal.click();
    await page.keyboard.type('sleep 2');
    await page.keyboard.press('Enter');
    await poll('the command running', () => page.evaluate(() => window.__pane.commandRunning()));
    await page.keyboard.type('make a file');
    await poll('the line typed ahead at the prompt', async () => /[#$] make a file$/m.test(await text()));
    await page.keyboard.press('Control+Space');
    const overlay = page.locator('[data-testid=terminal-ai-overlay]');
    await overlay.locator('[data-testid=terminal-ai-suggestion-0]').waitFor();
    expectEqual(provider.requests.at(-1).input[0].content.includes('make a file'), true, 'prompt sent');
    await page.keyboard.press('Tab');
    await overlay.waitFor({ state: 'detached' });
    expectEqual(await shellLine(), 'touch made-by-ai', 'shell line');
  });

  await check('Ask AI streams its answer; a command with a carriage return inserts nothing', async () => {
    await page.keyboard.type('partial line');
    await page.keyboard.press('Alt+i');
    const overlay = page.locator('[data-testid=terminal-ask-overlay]');
    const input = overlay.locator('[data-testid=terminal-ask-input]');
    await input.fill('what can I run?');
    await input.press('Enter');
    const unsafe = overlay.locator('[data-testid=terminal-ask-insert-1]');
    await unsafe.waitFor();
    await overlay.locator('[data-testid=terminal-ask-insert-0]', { hasText: 'ls -la' }).waitFor();
    if (!(await unsafe.isDisabled())) throw new Error('the insert button of a command with CR is enabled');
    if (!provider.requests.at(-1).instructions.includes('SCREEN-MARK-42'))
      throw new Error('context not sent');
    await page.screenshot({ path: join(outputDir, 'ask-ai.png') });
    await unsafe.click({ force: true });
    await input.press('Escape');
    await overlay.waitFor({ state: 'detached' });
    expectEqual(await shellLine(), 'partial line', 'shell line');
    expectEqual(existsSync(join(data.home, 'pwned-by-ai')), false, 'the command ran');
  });

  await check('with Terminal AI off, Ask AI sends the question without the screen', async () => {
    await page.evaluate(() => window.__pane.setTerminalAiEnabled(false));
    expectEqual((await host.call('get_all_settings')).ok.terminal_ai_enabled, 0, 'stored switch');
    const before = provider.requests.length;
    await terminal.click();
    await page.keyboard.press('Alt+i');
    const input = page.locator('[data-testid=terminal-ask-input]');
    await input.fill('and now?');
    await input.press('Enter');
    await page.locator('[data-testid=terminal-ask-insert-0]').waitFor();
    expectEqual(provider.requests.length, before + 1, 'requests');
    const body = JSON.stringify(provider.requests.at(-1));
    if (body.includes('SCREEN-MARK') || body.includes(data.home))
      throw new Error(`screen or folder sent: ${body}`);
    await input.press('Escape');
  });
  await check('Escape stops an answer while it streams, as the hint says', async () => {
    let release;
    const released = new Promise((resolve) => (release = resolve));
    provider.setAnswer(() => async (write) => {
      write(deltaEvent('Thinking about STREAM-HELD'));
      await Promise.race([released, new Promise((resolve) => setTimeout(resolve, 30000))]);
    });
    try {
      await terminal.click();
      await page.keyboard.press('Alt+i');
      const overlay = page.locator('[data-testid=terminal-ask-overlay]');
      await overlay.locator('[data-testid=terminal-ask-input]').fill('take your time');
      await page.keyboard.press('Enter');
      await overlay.locator('[data-testid=terminal-ask-answer]', { hasText: 'STREAM-HELD' }).waitFor();
      // The keys the user presses now, where the keyboard is.
      await page.keyboard.press('Escape');
      await overlay.waitFor({ state: 'detached', timeout: 3000 });
    } finally {
      release();
    }
  });

  // Text on the screen is part of the model's context, so it can steer the
  // answer into an image whose address carries what the screen shows.
  await check('an Ask AI answer fetches nothing and its links open only through the opener', async () => {
    // Any host will do: the page must not even try.
    const farBase = 'http://127.0.0.1:9';
    const far = [];
    const watch = (request) => request.url().startsWith('http://127.0.0.1:9/') && far.push(request.url());
    page.on('request', watch);
    try {
      provider.setAnswer(() => [
        `Here: ![chart](${farBase}/p.png?d=SCREEN-MARK) ![rel](//127.0.0.1:9/q.png) `,
        '[the notes](notes/readme) and [the site](https://example.test/page).\n',
      ]);
      const at = page.url();
      const pages = page.context().pages().length;
      await terminal.click();
      await page.keyboard.press('Alt+i');
      const overlay = page.locator('[data-testid=terminal-ask-overlay]');
      const input = overlay.locator('[data-testid=terminal-ask-input]');
      await input.fill('show me');
      await input.press('Enter');
      await overlay.getByRole('link', { name: 'the site' }).waitFor();
      await page.waitForTimeout(1000);
      expectEqual(far, [], 'requests to the other host');
      expectEqual(await overlay.locator('img').count(), 0, 'images in the answer');
      await overlay.getByText('chart').waitFor();
      const opened = () =>
        page.evaluate(() => window.__pane.calls.filter((c) => c.command.startsWith('plugin:opener|')));
      const before = (await opened()).length;
      await overlay.getByRole('link', { name: 'the notes' }).click();
      await page.waitForTimeout(500);
      expectEqual(page.url(), at, 'the page after the relative link');
      expectEqual((await opened()).length, before, 'opener calls for the relative link');
      await overlay.getByRole('link', { name: 'the site' }).click();
      await poll('the opener called', async () => (await opened()).length > before);
      expectEqual(
        (await opened()).slice(before),
        [{ command: 'plugin:opener|open_url', args: { url: 'https://example.test/page' } }],
        'opener calls',
      );
      expectEqual(page.url(), at, 'the page after the web link');
      expectEqual(page.context().pages().length, pages, 'pages');
      await input.press('Escape');
    } finally {
      page.off('request', watch);
    }
  });
  await check('a long Ask AI answer streamed in pieces is drawn as its whole markdown', async () => {
    const prose = 'The linker reads the search path before the cache. '.repeat(12);
    const answer = [
      'Follow the [install guide][1] first.\n\n',
      `${prose}\n\n`.repeat(3),
      '1. Build it:\n\n   ```bash\n   make\n\n   make install\n   ```\n\n',
      `   ${prose}\n\n   STILL-THE-FIRST-ITEM\n2. Done\n\n`,
      `${prose}\n\n`.repeat(3),
      'END-OF-LONG\n\n[1]: https://example.test/install\n',
    ].join('');
    // Pieces apart in time, so the page draws the answer as it grows.
    provider.setAnswer(() => async (write) => {
      for (const piece of answer.match(/[\s\S]{1,40}/g)) {
        write(deltaEvent(piece));
        await new Promise((resolve) => setTimeout(resolve, 2));
      }
    });
    await terminal.click();
    await page.keyboard.press('Alt+i');
    const overlay = page.locator('[data-testid=terminal-ask-overlay]');
    const input = overlay.locator('[data-testid=terminal-ask-input]');
    try {
      await input.fill('how do I install it?');
      await input.press('Enter');
      await overlay.getByText('END-OF-LONG').waitFor();
      await poll(
        'the answer finished',
        async () => (await input.getAttribute('placeholder')) === 'Ask a follow-up…',
      );
      const link = overlay.getByRole('link', { name: 'install guide' });
      expectEqual(await link.getAttribute('href'), 'https://example.test/install', 'the reference link');
      const first = overlay.locator('ol > li').first();
      expectEqual(await first.locator('pre').innerText(), 'make\n\nmake install\n', 'the fence in the item');
      await first.getByText('STILL-THE-FIRST-ITEM').waitFor();
      const shown = await overlay.innerText();
      for (const raw of ['[install guide]', '```', '[1]:'])
        if (shown.includes(raw)) throw new Error(`markdown shown as text: ${raw}`);
    } finally {
      await input.press('Escape');
    }
  });
  await check(
    'Ask AI keeps an answer cut short with the error under it; the next question goes out with user and assistant in turn',
    async () => {
      expectEqual(
        (await host.call('set_provider_key', { providerId: 'anthropic', key: 'sk-ant-e2e' })).ok,
        null,
        'key',
      );
      await page.evaluate(() => window.__pane.loadAi('claude-sonnet-4-6'));
      const answers = [
        async (write) => {
          write(messagesTextEvent('Part one of CUT-ANSWER'));
          return 'cut';
        },
        async (write) => {
          write(messagesTextEvent('Half of ERR-ANSWER'));
          write(messagesEvent('error', { error: { type: 'overloaded_error', message: 'Overloaded' } }));
        },
      ];
      provider.setMessagesAnswer(
        () =>
          answers.shift() ??
          (async (write) => {
            write(messagesTextEvent('All of WHOLE-ANSWER'));
            write(messagesEvent('message_stop', {}));
          }),
      );
      await terminal.click();
      await page.keyboard.press('Alt+i');
      const overlay = page.locator('[data-testid=terminal-ask-overlay]');
      const input = overlay.locator('[data-testid=terminal-ask-input]');
      const errors = overlay.locator('[data-testid=terminal-ask-turn-error]');
      const ask = async (question) => {
        await input.fill(question);
        await input.press('Enter');
      };
      await ask('first?');
      await errors.first().waitFor();
      await overlay.getByText('Part one of CUT-ANSWER').waitFor();
      // The call's own error may come before the stream's record; it adds the transfer's cause.
      const cutShown = await errors.allTextContents();
      if (cutShown.length !== 1 || !cutShown[0].startsWith('⚠ Chat stream failed: connection dropped'))
        throw new Error(`errors after the cut: ${JSON.stringify(cutShown)}`);
      await ask('second?');
      await errors.nth(1).waitFor();
      await overlay.getByText('Half of ERR-ANSWER').waitFor();
      expectEqual((await errors.allTextContents())[1], '⚠ Anthropic stream error: Overloaded', 'error event');
      await page.screenshot({ path: join(outputDir, 'ask-ai-cut.png') });
      await ask('third?');
      await overlay.getByText('All of WHOLE-ANSWER').waitFor();
      expectEqual(
        provider.messages.map((b) => b.messages),
        [
          [{ role: 'user', content: 'first?' }],
          [
            { role: 'user', content: 'first?' },
            { role: 'assistant', content: 'Part one of CUT-ANSWER' },
            { role: 'user', content: 'second?' },
          ],
          [
            { role: 'user', content: 'first?' },
            { role: 'assistant', content: 'Part one of CUT-ANSWER' },
            { role: 'user', content: 'second?' },
            { role: 'assistant', content: 'Half of ERR-ANSWER' },
            { role: 'user', content: 'third?' },
          ],
        ],
        'conversations sent',
      );
      // Both failures stay readable above the answer that came whole.
      expectEqual(await errors.count(), 2, 'errors shown');
      await input.press('Escape');
    },
  );
  expectEqual(pageErrors, [], 'page errors');
} catch (error) {
  console.log(`FAIL ${error && error.stack ? error.stack : error}`);
  process.exitCode = 1;
  if (opened) await opened.page.screenshot({ path: join(outputDir, 'ai-failed.png') }).catch(() => {});
} finally {
  if (opened) await opened.close().catch(() => {});
  await browser.close();
  data.remove();
  await provider.close();
}
if (process.exitCode === 1) process.exit(1);
exitWithResult();
