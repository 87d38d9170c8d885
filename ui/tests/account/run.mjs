// One product sign-in from the interface, end to end: an interface built
// with the sign-in switch on (ui/test-dist/account) and a fake identity
// service on loopback, the real quorvane-host (its Secret Service is gnome-keyring on a private bus,
// see tests/auth/with_keyring.sh) and a browser page standing in for the
// system browser. Then sign-out, and a scan of the host's whole log for the
// flow's secrets.
// node run.mjs HOST_PATH OUT_DIR
import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, makeDataDir, openHostPage, serveInterface } from '../host-relay/relay.mjs';
import { check, exitWithResult, expectEqual } from '../checks.mjs';

const [hostPath, out = 'test-output'] = process.argv.slice(2);
if (!hostPath) {
  console.log('usage: node run.mjs HOST_PATH [OUT_DIR]');
  process.exit(2);
}
mkdirSync(out, { recursive: true });
const uiRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

// The fake identity service: the authorize page sends the browser straight
// back with a code; the token endpoint answers a signed-in user.
const code = 'e2e-code-' + Math.random().toString(36).slice(2);
const refreshToken = 'e2e-refresh-' + Math.random().toString(36).slice(2);
const b64url = (s) => Buffer.from(s).toString('base64url');
const accessToken = `${b64url('{"alg":"none"}')}.${b64url(JSON.stringify({ exp: Math.floor(Date.now() / 1000) + 3600, sub: 'user_e2e' }))}.sig`;
const tokenRequests = [];
const provider = createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (req.method === 'GET' && url.pathname === '/authorize') {
    const back = new URL(url.searchParams.get('redirect_uri'));
    back.searchParams.set('code', code);
    back.searchParams.set('state', url.searchParams.get('state'));
    res.writeHead(302, { Location: back.toString() });
    return res.end();
  }
  if (req.method === 'POST' && url.pathname === '/token') {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      tokenRequests.push(new URLSearchParams(body));
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(
        JSON.stringify({
          access_token: accessToken,
          refresh_token: refreshToken,
          user: { id: 'user_e2e', email: 'e2e@example.com' },
        }),
      );
    });
    return;
  }
  res.writeHead(404);
  res.end();
});
await new Promise((resolve) => provider.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${provider.address().port}`;

// The interface as built for this test (target ui_test_pages): it demands an
// account and names a stand-in service, which becomes this one here.
const built = join(uiRoot, 'test-dist', 'account');
const standIn = 'http://identity-service.invalid';
const dist = mkdtempSync(join(tmpdir(), 'quorvane-account-dist-'));
cpSync(built, dist, { recursive: true });
let named = 0;
for (const file of readdirSync(dist, { recursive: true })) {
  if (!file.endsWith('.js')) continue;
  const text = readFileSync(join(dist, file), 'utf8');
  if (!text.includes(standIn)) continue;
  writeFileSync(join(dist, file), text.replaceAll(standIn, base));
  named += 1;
}
if (named === 0) throw new Error(`no file of ${built} names ${standIn}`);

const browser = await launchChromium();
await serveInterface(browser.context, dist);
const data = makeDataDir();
let browserPage = null;

try {
  await check('sign in through the browser, then sign out', async () => {
    const session = await openHostPage({
      context: browser.context,
      hostPath,
      dataDir: data.dataDir,
      home: data.home,
      plugins: {
        // The system browser: a page of its own follows the authorize address.
        'plugin:opener|open_url': async ({ url }) => {
          browserPage = await browser.context.newPage();
          void browserPage.goto(url).catch(() => {});
          return null;
        },
      },
    });
    const { page, host } = session;
    try {
      page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
      await page.getByText('A terminal workspace for modern development.').waitFor({ timeout: 15000 });
      await page.getByRole('button', { name: 'Sign in' }).click();
      await page.locator('[data-screen="main"]').waitFor({ timeout: 15000 });
      await browserPage.getByText('Sign-in complete').waitFor();
      // A new user is asked about analytics once; the answer is kept.
      await page.getByRole('button', { name: 'No thanks' }).click();
      await page.getByText('Share anonymous diagnostics?').waitFor({ state: 'detached' });
      await page.screenshot({ path: join(out, 'signed-in.png') });

      expectEqual(tokenRequests.length, 1, 'token requests');
      const form = tokenRequests[0];
      expectEqual([...form.keys()], ['grant_type', 'code', 'client_id', 'code_verifier'], 'token form');
      expectEqual(form.get('code'), code, 'exchanged code');
      expectEqual(form.get('client_id'), 'client_E2E', 'client id');
      const state = (await host.call('get_auth_state')).ok;
      expectEqual(
        [state.user_id, state.email, state.is_authenticated],
        ['user_e2e', 'e2e@example.com', true],
        'account',
      );

      await page.getByRole('button', { name: 'Sign Out' }).click();
      await page.getByRole('button', { name: 'Sign in' }).waitFor({ timeout: 10000 });
      expectEqual((await host.call('get_auth_state')).ok.is_authenticated, false, 'signed out');
    } finally {
      const ended = await session.close();
      expectEqual(ended.code, 0, 'exit code of the host');
    }
    // No secret of the flow reached the log.
    const log = readFileSync(join(data.dataDir, 'logs', 'quorvane.log'), 'utf8');
    if (!log.includes('[auth] callback-ok')) throw new Error('the log does not hold the sign-in');
    for (const [what, secret] of [
      ['code', code],
      ['access token', accessToken],
      ['refresh token', refreshToken],
      ['code verifier', tokenRequests[0].get('code_verifier')],
      ['callback address with its code', 'callback?code='],
    ])
      if (log.includes(secret)) throw new Error(`the log holds the ${what}`);
  });
} finally {
  await browser.close();
  provider.close();
  data.remove();
  rmSync(dist, { recursive: true, force: true });
}
exitWithResult();
