// A Codex sign-in and responses service on loopback, for the AI overlays
// against a real quorvane-host: the token endpoint hands out a fixed account,
// and each responses request is answered by `answer(body)` as a stream of
// text deltas. It also serves a Messages API. Shared by the pane tests and
// bench/ui_ask_ai.mjs.
import { createServer } from 'node:http';
import { createServer as createTcpServer } from 'node:net';

const b64url = (s) => Buffer.from(s).toString('base64url');
const accessToken = `${b64url('{"alg":"none"}')}.${b64url(
  JSON.stringify({ 'https://auth.example/auth': { chatgpt_account_id: 'acct_ai' } }),
)}.sig`;

/** One SSE event carrying a text delta, as the responses service sends it. */
export const deltaEvent = (text) =>
  `event: response.output_text.delta\ndata: ${JSON.stringify({ type: 'response.output_text.delta', delta: text })}\n\n`;

/** One event of the Messages API's stream. */
export const messagesEvent = (type, fields) =>
  `event: ${type}\ndata: ${JSON.stringify({ type, ...fields })}\n\n`;
export const messagesTextEvent = (text) =>
  messagesEvent('content_block_delta', { index: 0, delta: { type: 'text_delta', text } });

/**
 * Starts the service. `answer(body)` gives the pieces of text to stream (an
 * array), or an async function `(write) => Promise` that writes SSE bytes
 * itself. Resolves to { base, requests, setAnswer, messages,
 * setMessagesAnswer, close }; `requests` holds every responses body as parsed
 * JSON. The same server is a Messages API at /v1/messages: `messages` holds
 * its bodies, and `setMessagesAnswer(fn)` answers them, `fn(body)` being an
 * async `(write) => 'cut' | undefined` that writes SSE bytes; 'cut' drops the
 * connection with the answer unfinished.
 */
export async function startFakeProvider(answer) {
  const requests = [];
  const messages = [];
  let respond = answer;
  let respondMessages = () => async (write) => {
    write(messagesTextEvent('ok'));
    write(messagesEvent('message_stop', {}));
  };
  const server = createServer((req, res) => {
    let raw = '';
    req.on('data', (c) => (raw += c));
    req.on('end', async () => {
      if (req.method === 'POST' && req.url === '/oauth/token') {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ access_token: accessToken, refresh_token: 'rt', expires_in: 3600 }));
        return;
      }
      if (req.method === 'POST' && req.url === '/backend-api/codex/responses') {
        const body = JSON.parse(raw);
        requests.push(body);
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        const reply = respond(body);
        if (typeof reply === 'function') await reply((bytes) => res.write(bytes));
        else for (const piece of reply) res.write(deltaEvent(piece));
        res.end('event: done\ndata: [DONE]\n\n');
        return;
      }
      if (req.method === 'POST' && req.url === '/v1/messages') {
        messages.push(JSON.parse(raw));
        res.writeHead(200, { 'Content-Type': 'text/event-stream' });
        const written = [];
        const write = (bytes) => written.push(new Promise((resolve) => res.write(bytes, resolve)));
        const end = await respondMessages(messages.at(-1))(write);
        await Promise.all(written);
        if (end === 'cut') res.socket.destroy();
        else res.end();
        return;
      }
      res.writeHead(404);
      res.end();
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    requests,
    setAnswer: (fn) => (respond = fn),
    messages,
    setMessagesAnswer: (fn) => (respondMessages = fn),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/**
 * Points the host's Codex redirect, and so its Codex callback listener, at a
 * port free now instead of the fixed one, so the test runs beside another
 * host. Set before the host starts; returns the port.
 */
export async function pickCodexCallbackPort() {
  const port = await new Promise((resolve) => {
    const probe = createTcpServer().listen(0, '127.0.0.1', () => {
      const { port: free } = probe.address();
      probe.close(() => resolve(free));
    });
  });
  process.env.CODEX_OAUTH_REDIRECT_URI_OVERRIDE = `http://localhost:${port}/auth/callback`;
  return port;
}

/** The host's environment for this service; set before the host starts. */
export async function pointHostAtProvider(base) {
  await pickCodexCallbackPort();
  process.env.CODEX_OAUTH_AUTHORIZE_URL_OVERRIDE = `${base}/authorize`;
  process.env.CODEX_OAUTH_TOKEN_URL_OVERRIDE = `${base}/oauth/token`;
  process.env.CODEX_OAUTH_CLIENT_ID_OVERRIDE = 'codex_client_ai';
  process.env.CODEX_INFERENCE_BASE_URL_OVERRIDE = `${base}/backend-api`;
  process.env.QUORVANE_ANTHROPIC_API_URL = `${base}/v1/messages`;
}

/** Signs the host in to Codex against the fake token endpoint. */
export async function signInCodex(host) {
  const started = await host.call('start_codex_oauth');
  if (!started.ok) throw new Error(`start_codex_oauth: ${JSON.stringify(started)}`);
  const done = await host.call('complete_codex_oauth', { stateParam: started.ok.state, code: 'c' });
  if (!done.ok?.connected) throw new Error(`complete_codex_oauth: ${JSON.stringify(done)}`);
}
