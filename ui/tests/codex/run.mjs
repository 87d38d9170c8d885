// Codex connect and disconnect from Settings → AI, end to end: a fake OpenAI
// sign-in service on loopback, the real quorvane-host with its credentials in
// gnome-keyring (see tests/auth/with_keyring.sh), and a browser page standing
// in for the system browser, which the sign-in sends back to the host's
// loopback callback. The callback port is one of the test's choosing (through
// the redirect override), so another host on the fixed port does not matter.
// node run.mjs HOST_PATH OUT_DIR
import { createServer } from 'node:http';
import { join } from 'node:path';
import { startHostRun } from '../host-relay/relay.mjs';
import { check, exitWithResult, expectEqual } from '../checks.mjs';
import { pickCodexCallbackPort } from '../pane/fake-provider.mjs';

const { out, browser, open, close } = await startHostRun();

const b64url = (s) => Buffer.from(s).toString('base64url');
const accessToken = `${b64url('{"alg":"none"}')}.${b64url(
  JSON.stringify({ 'https://auth.example/auth': { chatgpt_account_id: 'acct_e2e' } }),
)}.sig`;
const tokenRequests = [];
const provider = createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (req.method === 'GET' && url.pathname === '/authorize') {
    const back = new URL(url.searchParams.get('redirect_uri'));
    back.searchParams.set('code', 'codex-e2e-code');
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
        JSON.stringify({ access_token: accessToken, refresh_token: 'codex-refresh', expires_in: 3600 }),
      );
    });
    return;
  }
  res.writeHead(404);
  res.end();
});
await new Promise((resolve) => provider.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${provider.address().port}`;
process.env.CODEX_OAUTH_AUTHORIZE_URL_OVERRIDE = `${base}/authorize`;
process.env.CODEX_OAUTH_TOKEN_URL_OVERRIDE = `${base}/token`;
process.env.CODEX_OAUTH_CLIENT_ID_OVERRIDE = 'codex_client_e2e';
await pickCodexCallbackPort();

try {
  await check('Connect Codex signs in through the browser; Disconnect removes it', async () => {
    let browserPage = null;
    const session = await open({
      plugins: {
        'plugin:opener|open_url': async ({ url }) => {
          browserPage = await browser.context.newPage();
          void browserPage.goto(url).catch(() => {});
          return null;
        },
      },
    });
    const { page, host } = session;
    try {
      await page.locator('[data-screen="main"]').waitFor({ timeout: 15000 });
      const noThanks = page.getByRole('button', { name: 'No thanks' });
      await noThanks.click();
      await page.keyboard.press('Control+Comma');
      const dialog = page.getByRole('dialog', { name: 'Settings' });
      await dialog.getByRole('tab', { name: 'AI' }).click();
      const codex = dialog.locator('section').filter({ hasText: 'Codex subscription' });
      await codex.getByText('not connected').waitFor();
      await codex.getByTestId('codex-connect').click();
      // A refusal (the callback port taken, say) is shown in the section: report it.
      const opened = codex.getByText('Browser opened. Complete the Codex sign-in, then return here.');
      const refused = codex.getByRole('alert');
      await opened.or(refused).waitFor();
      if (await refused.isVisible()) throw new Error(`Connect Codex refused: ${await refused.innerText()}`);
      // The main window completes the sign-in; the open tab follows without reopening.
      await codex.getByText('connected ✓').waitFor({ timeout: 15000 });
      await page.getByText('Your Codex subscription is connected.').first().waitFor();
      expectEqual(tokenRequests.length, 1, 'token requests');
      expectEqual(tokenRequests[0].get('code'), 'codex-e2e-code', 'exchanged code');
      expectEqual((await host.call('get_codex_oauth_status')).ok.connected, true, 'stored connection');
      await page.screenshot({ path: join(out, 'codex-connected.png') });

      await codex.getByTestId('codex-disconnect').click();
      await codex.getByText('Codex connection removed.').waitFor();
      await codex.getByText('not connected').waitFor();
      expectEqual((await host.call('get_codex_oauth_status')).ok.connected, false, 'after disconnect');
    } finally {
      await browserPage?.close().catch(() => {});
      expectEqual((await session.close()).code, 0, 'exit code of the host');
    }
  });
} finally {
  await close();
  provider.close();
}
exitWithResult();
