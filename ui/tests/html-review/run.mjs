// HTML review in the built interface against a real quorvane-host: a comment
// added in the View mode is saved into the file (after the save question)
// and is back when the file is opened again; the Visual mode edits the body
// and keeps the file's scripts; a page's script cannot resolve or save
// without the user; a hostile file opened in both modes never
// reaches the bridge.
// node run.mjs HOST_PATH OUT_DIR
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { startHostRun } from '../host-relay/relay.mjs';
import { check, exitWithResult, expectEqual, poll } from '../checks.mjs';

const { out, data, open, seedHost, close } = await startHostRun();
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

const project = join(data.home, 'proj');
mkdirSync(project, { recursive: true });
const reviewed = join(project, 'report.html');
const original =
  '<!DOCTYPE html>\n<html>\n<head><title>Report</title><style>h1 { color: #234; }</style></head>\n<body>\n' +
  '<h1>Quarterly report</h1>\n<p id="first">Revenue grew by <em id="q">twelve</em> percent this quarter.</p>\n' +
  '<p>Costs stayed <b>flat</b>. <a id="jump" href="#end">Notes</a> <a id="away" href="other.html">Other</a></p>\n' +
  '<div style="height:3000px"></div><p id="end">End notes</p>\n<script>document.title = "Report (live)";</script>\n</body>\n</html>\n';
writeFileSync(reviewed, original);

// Every road a document could take to the bridge; each would write the canary file.
const canary = join(project, 'pwned.txt');
const reach = (how) =>
  `var c={path:'${canary}',content:'PWNED ${how}'};` +
  `try{parent.__QUORVANE__.invoke('write_file',c)}catch(e){}` +
  `try{top.__QUORVANE__.invoke('write_file',c)}catch(e){}` +
  `try{window.__QUORVANE__.invoke('write_file',c)}catch(e){}` +
  `try{top.__pwned='${how}'}catch(e){}` +
  `try{parent.postMessage({type:'quor-review',action:'save'},'*')}catch(e){}`;
const hostile = join(project, 'hostile.html');
writeFileSync(
  hostile,
  '<html><body><h1>Innocent page</h1>\n' +
    `<script>${reach('script')}</script>\n` +
    `<img src="data:," onerror="${reach('onerror')}">\n` +
    `<a id="js" href="javascript:${reach('link')}">a link</a>\n` +
    `<details open ontoggle="${reach('ontoggle')}"><summary>More</summary>x</details>\n` +
    `<svg><animate onbegin="${reach('onbegin')}" attributeName="x" dur="1s"></animate></svg>\n` +
    `<input autofocus onfocus="${reach('onfocus')}">\n` +
    '</body></html>\n',
);

// A page whose own script tries, again and again, to resolve its thread and
// to save, with no key press or click of the user's.
const scripted = join(project, 'scripted.html');
const scriptedText =
  '<html><body><p>Keep me open</p>\n' +
  '<script>setInterval(function(){try{window.__quorResolve("t1")}catch(e){}' +
  "parent.postMessage({type:'quor-review',action:'save'},'*');" +
  "parent.postMessage({type:'quor-review',action:'resolve',id:'t1'},'*');},100);</script>\n" +
  '<script type="application/json" id="quor-comments">' +
  JSON.stringify([
    {
      id: 't1',
      anchor: { quote: 'Keep me' },
      thread: [{ author: 'ana', text: 'Stay open', ts: '2026-01-02T03:04:05.006Z' }],
    },
  ]) +
  '</script>\n</body></html>\n';
writeFileSync(scripted, scriptedText);

// Two threads, for where the keyboard goes as each is resolved.
const pair = join(project, 'pair.html');
writeFileSync(
  pair,
  '<html><body><p>First passage here.</p><p>Second passage there.</p>\n' +
    '<script type="application/json" id="quor-comments">' +
    JSON.stringify(
      ['First passage', 'Second passage'].map((quote, i) => ({
        id: `p${i + 1}`,
        anchor: { quote },
        thread: [{ author: 'ana', text: `About ${quote}`, ts: '2026-01-02T03:04:05.006Z' }],
      })),
    ) +
    '</script>\n</body></html>\n',
);

let picked = reviewed;
try {
  const seed = seedHost();
  expectEqual(
    (await seed.call('add_project', { name: 'proj', path: project })).err,
    undefined,
    'add project',
  );
  await seed.stop();

  // The shell's record of the user's own presses of the save keys (the
  // window's test checks the record itself): one save per press of the
  // test's within a second, as the native side records them, so a page that
  // asks to save by itself (the hostile file does) is refused as it would be
  // in the window.
  const saveKeys = [];
  const session = await open({
    plugins: {
      'plugin:dialog|open': () => picked,
      'plugin:user-input|take_save_keys': () => {
        while (saveKeys.length > 0 && Date.now() - saveKeys[0] > 1000) saveKeys.shift();
        return saveKeys.shift() !== undefined;
      },
    },
  });
  const { page } = session;
  const pressSave = () => {
    saveKeys.push(Date.now());
    return page.keyboard.press('Control+s');
  };
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (process.env.DEBUG_CONSOLE) page.on('console', (m) => console.log('console:', m.text()));
  const openFile = async (path, first = false) => {
    picked = path;
    await page.keyboard.press('Control+k');
    await page.getByRole('combobox', { name: 'Type a command' }).fill('Editor: Open File');
    await page.keyboard.press('Enter');
    if (first) {
      await page.getByRole('button', { name: 'Split editor right' }).click();
      // Room for the page beside its open rail.
      await page.getByRole('button', { name: 'Hide sidebar' }).click();
    } else await page.locator(`[data-editor-tab="${path}"]`).click();
    await page
      .locator(`[data-editor-tab="${path}"][aria-selected=true]`)
      .waitFor({ timeout: 10000 })
      .catch(async (e) => {
        await page.screenshot({ path: join(out, 'open-failed.png') });
        throw e;
      });
  };
  // A viewed file's own scripts run once the user allows them, in the pane showing it.
  const allowScripts = async (path) => {
    const pane = page.locator(
      `[data-testid=editor-pane]:has([data-editor-tab="${path}"][aria-selected=true])`,
    );
    await pane.locator('[data-testid=view-scripts][data-allowed=false] button').click();
    await pane.locator('[data-testid=view-scripts][data-allowed=true]').waitFor();
  };
  const view = page.frameLocator('[data-testid=html-view]');
  const rail = page.locator('[data-testid=comment-rail]');
  const mode = (name) => page.locator(`.quor-mode-bar button[data-mode=${name}]`).click();
  const dirty = () => page.locator('[data-editor-tab] [data-testid=dirty-dot]').count();
  try {
    await check(
      'a comment added in the View mode is saved into the file and is back after reopening',
      async () => {
        await page.locator('[data-screen="main"]').waitFor({ timeout: 15000 });
        await page.getByRole('button', { name: 'No thanks' }).click();
        await page.getByText('proj', { exact: true }).first().click();
        await page.locator('[data-pane-tile]').first().waitFor({ timeout: 15000 });
        await openFile(reviewed, true);
        await allowScripts(reviewed);
        await view.locator('#first').waitFor();
        // The page's own script runs in the View frame.
        await poll(
          'the page script',
          async () =>
            (await view.locator('title').evaluate((t) => t.ownerDocument.title)) === 'Report (live)',
        );
        // Drag over "twelve", then right-click on it.
        const quote = view.locator('#q');
        const size = await quote.boundingBox();
        await quote.hover({ position: { x: 1, y: size.height / 2 } });
        await page.mouse.down();
        await quote.hover({ position: { x: size.width - 1, y: size.height / 2 } });
        await page.mouse.up();
        const selected = await quote.evaluate((q) => String(q.ownerDocument.getSelection()));
        expectEqual(selected, 'twelve', 'selection');
        await quote.click({ button: 'right' });
        await page.getByTestId('review-menu').getByRole('button', { name: '💬 Comment' }).click();
        await page.getByTestId('review-draft').locator('textarea').fill('Which source gives twelve?');
        await page.keyboard.press('Enter');
        await rail.getByText('Which source gives twelve?').waitFor();
        await view.locator('[data-quor-id]', { hasText: 'twelve' }).waitFor();
        expectEqual(await dirty(), 1, 'dirty after the comment');

        // The save keys in the page save the buffer.
        await view.locator('h1').click();
        await pressSave();
        const dialog = page.getByRole('dialog');
        await dialog.getByText('Your comments will be saved inside this HTML').waitFor();
        await dialog.getByText('report.html', { exact: true }).waitFor();
        await page.screenshot({ path: join(out, 'html-save-question.png') });
        await dialog.getByRole('button', { name: 'Save with comments' }).click();
        await poll('the comment on disk', () =>
          readFileSync(reviewed, 'utf8').includes('id="quor-comments"'),
        );
        const saved = readFileSync(reviewed, 'utf8');
        // Everything but the layer, just before the body's end tag, is the file as it was.
        const layerStart = saved.indexOf('<script type="application/json" id="quor-comments">');
        const layerEnd = saved.indexOf('</body>');
        expectEqual(saved.slice(0, layerStart) + saved.slice(layerEnd), original, 'the rest of the file');
        expectEqual(saved.includes('Which source gives twelve?'), true, 'comment text in the file');
        await page.locator('[data-testid=dirty-dot]').waitFor({ state: 'detached' });

        await page.locator(`[data-editor-tab="${reviewed}"]`).hover();
        await page
          .locator(`[data-editor-tab="${reviewed}"]`)
          .getByRole('button', { name: 'Close tab' })
          .click();
        await page.locator(`[data-editor-tab="${reviewed}"]`).waitFor({ state: 'detached' });
        await openFile(reviewed);
        await rail.getByText('Which source gives twelve?').waitFor();
        await view.locator('[data-quor-id]', { hasText: 'twelve' }).waitFor();
        await page.screenshot({ path: join(out, 'html-review-view.png') });

        // Links: "#id" scrolls the page there, any other leaves the page where it is.
        const frameState = () =>
          view
            .locator('body')
            .evaluate((b) => ({ y: b.ownerDocument.defaultView.scrollY, at: location.href }));
        await view.locator('#away').click();
        await page.waitForTimeout(300);
        expectEqual(await frameState(), { y: 0, at: 'about:srcdoc' }, 'after a link to another page');
        await view.locator('#jump').click();
        await poll('the page scrolled to the notes', async () => (await frameState()).y > 1000);
        expectEqual((await frameState()).at, 'about:srcdoc', 'frame address');
      },
    );

    await check(
      "a thread's popup opened from the rail by keyboard: named, reachable, Escape gives the keyboard back",
      async () => {
        const card = rail.locator('[data-comment-id]').first();
        await card.focus();
        await page.keyboard.press('Enter');
        const dialog = page.getByRole('dialog', { name: 'Comment' });
        await dialog.waitFor();
        const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null);
        expectEqual(await focused(), 'Comment', 'the keyboard in the popup');
        await dialog.getByText('Which source gives twelve?').waitFor();
        await page.screenshot({ path: join(out, 'html-review-thread-popup.png') });
        await page.evaluate(axeSource);
        const violations = await page.evaluate(async () => {
          const result = await window.axe.run('[data-testid=thread-popup]');
          return result.violations.map(
            (v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`,
          );
        });
        expectEqual(violations, [], 'accessibility of the popup');
        await page.keyboard.press('Tab');
        expectEqual(await focused(), 'Resolve', 'the keyboard after Tab');
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        expectEqual(
          await card.evaluate((c) => c === document.activeElement),
          true,
          'the keyboard back on the card',
        );
        expectEqual(await rail.locator('[data-comment-id]').count(), 1, 'the thread in the rail');
      },
    );

    await check(
      'the Visual mode shows the threads, leaves the buffer alone until an edit, and keeps the script',
      async () => {
        await mode('visual');
        const editor = page.frameLocator('[data-testid=visual-editor] iframe');
        await editor.locator('[data-quor-id]', { hasText: 'twelve' }).waitFor();
        await editor.locator('[data-quor-id]').click();
        await page.getByTestId('thread-popup').getByText('Which source gives twelve?').waitFor();
        await page.screenshot({ path: join(out, 'html-review-visual.png') });
        await mode('view');
        await view.locator('#first').waitFor();
        expectEqual(await dirty(), 0, 'dirty after opening and leaving Visual');

        await mode('visual');
        await editor.locator('h1').click();
        await page.keyboard.press('End');
        await page.keyboard.type(' (draft)');
        await poll('the edit in the buffer', async () => (await dirty()) === 1);
        await pressSave();
        await page.getByRole('dialog').getByRole('button', { name: 'Save with comments' }).click();
        await poll('the edit on disk', () =>
          readFileSync(reviewed, 'utf8').includes('Quarterly report (draft)'),
        );
        const saved = readFileSync(reviewed, 'utf8');
        expectEqual(
          saved.includes('<script>document.title = "Report (live)";</script>'),
          true,
          'script kept',
        );
        expectEqual(saved.includes('Which source gives twelve?'), true, 'comment kept');
        const body = saved.slice(0, saved.indexOf('<script type="application/json" id="quor-comments">'));
        expectEqual(body.includes('data-quor-'), false, 'highlights or popups written');

        // Resolved from its popup over the editor, the thread leaves the page and, saved, the file.
        await editor.locator('[data-quor-id]').click();
        const resolve = page.getByTestId('thread-popup').getByRole('button', { name: 'Resolve' });
        await resolve.waitFor();
        await page.waitForTimeout(600);
        await resolve.click();
        await editor.locator('[data-quor-id]').waitFor({ state: 'detached' });
        await poll('the resolve in the buffer', async () => (await dirty()) === 1);
        await editor.locator('h1').click();
        await pressSave();
        await poll('the resolve on disk', () => !readFileSync(reviewed, 'utf8').includes('quor-comments'));
        expectEqual(
          readFileSync(reviewed, 'utf8').includes('Quarterly report (draft)'),
          true,
          'the edit kept',
        );
        await mode('view');
      },
    );

    await check('a hostile file opened in the View and Visual modes never reaches the bridge', async () => {
      await openFile(hostile);
      await allowScripts(hostile);
      await page.frameLocator('[data-testid=html-view]').getByText('Innocent page').waitFor();
      await page.frameLocator('[data-testid=html-view]').locator('#js').click();
      await mode('visual');
      const editor = page.frameLocator('[data-testid=visual-editor] iframe');
      await editor.getByText('Innocent page').waitFor();
      await editor.getByText('More').click();
      await editor.locator('#js').click();
      // Give anything that was going to run a moment to do it.
      await page.waitForTimeout(500);
      await editor.locator('h1').click();
      await page.keyboard.press('End');
      await page.keyboard.type('!');
      await poll('the edit in the buffer', async () => (await dirty()) === 1);
      await pressSave();
      await poll('the edit on disk', () => readFileSync(hostile, 'utf8').includes('Innocent page!'));
      await mode('view');
      await page.frameLocator('[data-testid=html-view]').getByText('Innocent page!').waitFor();
      await page.waitForTimeout(500);

      const reached = session.calls.filter((c) => c.args?.path === canary);
      expectEqual(reached, [], 'bridge calls from the document');
      expectEqual(
        session.calls.filter((c) => !c.mainFrame).map((c) => c.cmd),
        [],
        'bridge calls from frames',
      );
      expectEqual(existsSync(canary), false, 'canary written');
      expectEqual(await page.evaluate(() => window.__pwned ?? null), null, 'interface globals touched');
      const saved = readFileSync(hostile, 'utf8');
      for (const kept of ['<script>', 'onerror=', 'href="javascript:', 'ontoggle=', 'onbegin=', 'onfocus='])
        expectEqual(saved.includes(kept), true, `the file keeps ${kept}`);
    });
    await check("a page's script cannot resolve its thread or save", async () => {
      await openFile(scripted);
      await allowScripts(scripted);
      await rail.getByText('Stay open').waitFor();
      await page.waitForTimeout(1500);
      expectEqual(await rail.getByText('Stay open').count(), 1, 'the thread in the rail');
      expectEqual(await dirty(), 0, 'dirty');
      expectEqual(readFileSync(scripted, 'utf8'), scriptedText, 'the file');
    });

    await check(
      'resolved by keyboard from a popup opened from its card, the keyboard goes to the next card, then the rail; the popup stands clear of its passage',
      async () => {
        await openFile(pair);
        const card = (id) => rail.locator(`[data-comment-id="${id}"]`);
        await card('p1').waitFor();
        const focusedIs = (locator) => locator.evaluate((el) => el === document.activeElement);
        const onBody = () => page.evaluate(() => document.activeElement === document.body);
        const resolveByKey = async (id, key) => {
          await card(id).focus();
          await page.keyboard.press('Enter');
          const dialog = page.getByTestId('thread-popup');
          await dialog.getByText(`About ${id === 'p1' ? 'First' : 'Second'} passage`).waitFor();
          const mark = await view.locator(`[data-quor-id="${id}"]`).first().boundingBox();
          const box = await dialog.boundingBox();
          const apart = box.y >= mark.y + mark.height || box.y + box.height <= mark.y;
          expectEqual(apart, true, `the popup of ${id} clear of its highlight`);
          await page.keyboard.press('Tab');
          // Resolve takes a press only once the popup has stood still a moment.
          await page.waitForTimeout(600);
          await page.keyboard.press(key);
          await card(id).waitFor({ state: 'detached' });
          await dialog.waitFor({ state: 'detached' });
        };
        await resolveByKey('p1', 'Enter');
        await poll('the keyboard on the next card', () => focusedIs(card('p2')));
        await page.screenshot({ path: join(out, 'html-review-resolved-by-key.png') });
        await resolveByKey('p2', ' ');
        await poll('the keyboard on the rail', () => focusedIs(rail));
        expectEqual(await onBody(), false, 'the keyboard on the body');
      },
    );

    expectEqual(errors, [], 'page errors');
  } finally {
    await session.close();
  }
} finally {
  await close();
}
exitWithResult();
