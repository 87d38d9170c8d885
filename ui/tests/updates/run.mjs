// The consent question and the update notices in Chromium against a real
// quorvane-host, with a release feed on loopback and an analytics service
// answered inside the browser. Any request to the service before the user
// allowed analytics fails the test. The feed offers a signed release whose
// download fails, so nothing is ever installed over the built host.
// node run.mjs HOST_PATH OUT_DIR
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { gunzipSync } from 'node:zlib';
import { arch, tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, makeDataDir, openHostPage, serveInterface } from '../host-relay/relay.mjs';
import { check, exitWithResult, expectEqual } from '../checks.mjs';

const [hostPath, out = 'test-output'] = process.argv.slice(2);
if (!hostPath) {
  console.log('usage: node run.mjs HOST_PATH [OUT_DIR]');
  process.exit(2);
}
mkdirSync(out, { recursive: true });

/** A server on 127.0.0.1 that records requests; resolves with its origin. */
async function serve(handler) {
  const requests = [];
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, body });
      handler(req, res);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, requests, close: () => server.close() };
}

// A key pair and a signed release, made with minisign.
const keys = mkdtempSync(join(tmpdir(), 'quorvane-feed-'));
execFileSync('minisign', ['-G', '-W', '-p', join(keys, 'k.pub'), '-s', join(keys, 'k.key')], {
  stdio: 'ignore',
});
execFileSync('sh', ['-c', `echo release > ${join(keys, 'release')}`]);
execFileSync(
  'minisign',
  ['-S', '-W', '-s', join(keys, 'k.key'), '-m', join(keys, 'release'), '-t', 'version:9.9.9'],
  { stdio: 'ignore' },
);
// The version the feed offers; a check below withdraws the release.
let feedVersion = '9.9.9';
const platform = `linux-${arch() === 'x64' ? 'x86_64' : arch() === 'arm64' ? 'aarch64' : arch()}`;
const feed = await serve((req, res) => {
  if (req.url !== '/latest.json') {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': 'application/json' }).end(
    JSON.stringify({
      version: feedVersion,
      notes: 'Test release.',
      platforms: {
        [platform]: {
          url: `${feed.origin}/missing-release`,
          signature: readFileSync(join(keys, 'release.minisig'), 'utf8'),
        },
      },
    }),
  );
});
process.env.QUORVANE_UPDATE_ENDPOINT = `${feed.origin}/latest.json`;
process.env.QUORVANE_UPDATE_PUBKEY = readFileSync(join(keys, 'k.pub'), 'utf8');
process.env.POSTHOG_KEY = 'phc_test_key';
// The analytics service: answered inside the browser, since the page may
// not reach loopback addresses; every request it gets is recorded.
const analyticsOrigin = 'https://analytics.quorvane.test';
process.env.POSTHOG_HOST = analyticsOrigin;
const service = { requests: [] };

const browser = await launchChromium();
await serveInterface(browser.context);
await browser.context.route(`${analyticsOrigin}/**`, (route) => {
  const request = route.request();
  const raw = request.postDataBuffer() ?? Buffer.alloc(0);
  // The library may gzip its batches.
  const body = raw[0] === 0x1f && raw[1] === 0x8b ? gunzipSync(raw).toString() : raw.toString();
  service.requests.push({ method: request.method(), url: request.url(), body });
  return route.fulfill({
    status: 200,
    headers: { 'access-control-allow-origin': '*', 'access-control-allow-headers': '*' },
    body: '{"status":1}',
  });
});
// The analytics library drops events from browsers that say they are driven
// or headless; the program's window is neither, so the pages here are not.
await browser.context.addInitScript(() => {
  Object.defineProperty(navigator, 'webdriver', { get: () => false });
  Object.defineProperty(navigator, 'userAgent', {
    get: () => 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  });
  Object.defineProperty(navigator, 'userAgentData', { get: () => undefined });
});
const data = makeDataDir();
const open = () =>
  openHostPage({ context: browser.context, hostPath, dataDir: data.dataDir, home: data.home });
const updateText = 'Quorvane 9.9.9 is ready to install. The app will restart to finish updating.';

try {
  await check(
    'the first start asks once; nothing is sent before consent; the update is offered',
    async () => {
      const session = await open();
      try {
        const { page } = session;
        await page.getByRole('heading', { name: 'Share anonymous diagnostics?' }).waitFor();
        // The offer arrives meanwhile and waits for the consent answer.
        await page.getByTestId('statusbar-update-dot').waitFor();
        await page.screenshot({ path: join(out, 'consent.png') });
        await page.keyboard.press('Escape'); // leaves the consent question
        await page.waitForTimeout(200);
        expectEqual(await page.getByText(updateText).count(), 0, 'offer over the consent question');
        await page.getByRole('button', { name: 'No thanks' }).click();
        await page.getByText(updateText).waitFor();
        await page.screenshot({ path: join(out, 'update.png') });
        // Escape closes the offer; the marker opens it again.
        await page.keyboard.press('Escape');
        await page.getByText(updateText).waitFor({ state: 'detached' });
        await page.getByTestId('statusbar-update-dot').click();
        await page.getByTestId('update-postpone').click();
        await page.getByText(updateText).waitFor({ state: 'detached' });
        await page.getByTestId('statusbar-update-dot').waitFor();
        await page.waitForTimeout(300);
        expectEqual(service.requests, [], 'requests to the analytics service');
      } finally {
        expectEqual((await session.close()).code, 0, 'exit code');
      }
    },
  );

  await check(
    'declined stays declined: no question, nothing sent; a failed install is reported',
    async () => {
      const session = await open();
      try {
        const { page } = session;
        await page.getByText(updateText).waitFor();
        expectEqual(await page.getByText('Share anonymous diagnostics?').count(), 0, 'consent asked again');
        await page.getByTestId('update-now').click();
        await page.getByText('Update failed').first().waitFor();
        await page.getByTestId('statusbar-update-dot').waitFor();
        await page.screenshot({ path: join(out, 'update-failed.png') });
        expectEqual(service.requests, [], 'requests to the analytics service');
      } finally {
        await session.close();
      }
    },
  );

  await check('"Update now" after the release was withdrawn says there is none', async () => {
    const session = await open();
    try {
      const { page } = session;
      await page.getByText(updateText).waitFor();
      feedVersion = '0.0.1';
      await page.getByTestId('update-now').click();
      await page.getByText('no update available').first().waitFor();
      await page.screenshot({ path: join(out, 'update-withdrawn.png') });
    } finally {
      feedVersion = '9.9.9';
      await session.close();
    }
  });

  await check(
    'switched on in the settings, the real client sends app events to the configured host',
    async () => {
      const seed = await open();
      try {
        await seed.host.call('set_telemetry_enabled', { enabled: true });
      } finally {
        await seed.close();
      }
      service.requests.length = 0;
      const session = await open();
      try {
        const { page } = session;
        await page.locator('[data-screen="main"]').waitFor();
        const deadline = Date.now() + 20000;
        while (service.requests.filter((r) => r.method === 'POST').length === 0 && Date.now() < deadline)
          await page.waitForTimeout(100);
        const posts = service.requests.filter((r) => r.method === 'POST');
        if (posts.length === 0) throw new Error('no event reached the analytics service');
        const text = posts.map((r) => r.body).join('\n');
        if (!text.includes('app_opened') && !text.includes('YXBwX29wZW5lZ'))
          throw new Error(`app_opened not among ${posts.map((r) => r.url).join(', ')}`);
      } finally {
        await session.close();
      }
    },
  );
} finally {
  await browser.close();
  feed.close();
  data.remove();
  rmSync(keys, { recursive: true, force: true });
}
exitWithResult();
