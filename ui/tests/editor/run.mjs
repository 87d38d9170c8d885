// The editor in the built interface against a real quorvane-host: a file
// opened from the palette shows in an editor pane, is edited and saved to
// disk, and a change made outside reloads it (clean) or asks (unsaved edits);
// files with odd MDX tags or odd comment threads show in place and leave the
// unsaved buffers alone.
// node run.mjs HOST_PATH OUT_DIR
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { startHostRun } from '../host-relay/relay.mjs';
import { check, exitWithResult, expectEqual, poll } from '../checks.mjs';

const { out, data, open, seedHost, close } = await startHostRun();

// Stands for a host off the machine: another origin, so only the sanitiser
// keeps the plan's markup from loading from it.
const far = createServer((_req, res) => res.writeHead(404).end());
await new Promise((done) => far.listen(0, '127.0.0.1', done));
const farUrl = `http://127.0.0.1:${far.address().port}`;

const project = join(data.home, 'proj');
mkdirSync(project, { recursive: true });
const file = join(project, 'main.ts');
writeFileSync(file, 'export const answer = 41;\n');
const plan = join(project, 'notes.mdx');
// Public cheat-sheet vectors: each posts "ran" to the window if it gets past the sanitiser.
const kScriptVectors = [
  '<img src=x onerror=postMessage("ran","*")>',
  '<svg onload=postMessage("ran","*")></svg>',
  '<svg><animate onbegin=postMessage("ran","*") attributeName=x dur=1s></animate></svg>',
  '<details open ontoggle=postMessage("ran","*")></details>',
  '<video><source onerror=postMessage("ran","*")></video>',
  '<iframe srcdoc="<script>parent.postMessage(&quot;ran&quot;,&quot;*&quot;)</script>"></iframe>',
  '<noscript><p title="</noscript><img src=x onerror=postMessage(&quot;ran&quot;,&quot;*&quot;)>"></noscript>',
  '<math><mtext><table><mglyph><style><img src=x onerror=postMessage("ran","*")></style></mglyph></table></mtext></math>',
  '<form><math><mtext></form><form><mglyph><style></math><img src onerror=postMessage("ran","*")>',
  '<svg></p><style><a id="</style><img src=1 onerror=postMessage(&quot;ran&quot;,&quot;*&quot;)>">',
];
writeFileSync(
  plan,
  [
    '# Rollout',
    '',
    '<Mermaid source="graph TD; Build-->Ship" />',
    '',
    '<Wireframe renderMode="design">',
    '<p id="mock">Mock</p><script>parent.postMessage("ran", "*")</script><img src="https://example.invalid/t.png" />',
    // Fields that shadow the form's own properties, and paint from off the machine.
    `<form style="background: url(${farUrl}/form.png)"><input name="attributes" /><input name="setAttribute" /><input name="removeAttribute" /></form>`,
    `<svg width="20" height="20"><rect width="20" height="20" fill="url(${farUrl}/fill.svg#g)" mask="url(${farUrl}/mask.svg#m)" /></svg>`,
    '</Wireframe>',
    '',
    // Each would load from the far host if the sanitiser let it by.
    "<Diagram data={{ html: '" +
      '<svg width="40" height="40"><defs><linearGradient id="g"><stop offset="0" stop-color="red"></stop></linearGradient></defs>' +
      `<rect id="paint" width="40" height="40" fill="url(${farUrl}/fill.svg#g)" stroke="url(${farUrl}/stroke.svg#g)" ` +
      `mask="url(${farUrl}/mask.svg#m)" clip-path="url(${farUrl}/clip.svg#c)" filter="url(${farUrl}/filter.svg#f)"></rect>` +
      `<rect id="local" width="4" height="4" fill="url(#g)"></rect>` +
      `<path d="M0 0L9 9" marker-start="url(${farUrl}/start.svg#k)" marker-end="u\\\\72l(${farUrl}/end.svg#k)"></path></svg>` +
      '<div class="far"></div>\', css: ".far { --u: \\"' +
      farUrl +
      '/set.png\\"; width: 9px; height: 9px; background-image: image-set(var(--u) 1x) }" }} />',
    '',
    `<Diagram data={{ html: ${JSON.stringify(kScriptVectors.join(''))} }} />`,
    '',
  ].join('\n'),
);
const other = join(project, 'other.ts');
writeFileSync(other, 'export const other = 1;\n');
// Files whose content once took the whole window down, unsaved buffers with it.
const oddTags = join(project, 'odd-tags.mdx');
writeFileSync(
  oddTags,
  '# Odd\n\n<constructor tone="info" />\n\n<toString />\n\n<Callout tone="__proto__">\nStill here\n</Callout>\n',
);
const oddThreads = join(project, 'odd-threads.html');
writeFileSync(
  oddThreads,
  '<html><body><p>Numbers for names</p>\n<script type="application/json" id="quor-comments">' +
    '[{"id":"t1","anchor":{"quote":"Numbers"},"thread":[{"author":42,"text":{"rich":true},"ts":7}]}]' +
    '</script>\n</body></html>\n',
);
const notes = join(project, 'notes.md');
writeFileSync(
  notes,
  '# Notes\n\nSee [the guide](https://example.invalid/g "The guide") and the note[^n].\n\n[^n]: The note.\n',
);
let picked = file;

try {
  const seed = seedHost();
  expectEqual(
    (await seed.call('add_project', { name: 'proj', path: project })).err,
    undefined,
    'add project',
  );
  await seed.stop();

  const session = await open({
    plugins: { 'plugin:dialog|open': () => picked },
  });
  const { page } = session;
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const editorText = () => page.locator('[data-testid=editor] .cm-content').innerText();
  try {
    await check('a file opened from the palette is edited in an editor pane and saved to disk', async () => {
      await page.locator('[data-screen="main"]').waitFor({ timeout: 15000 });
      // A new user is asked about analytics once.
      await page.getByRole('button', { name: 'No thanks' }).click();
      await page.getByText('proj', { exact: true }).first().click();
      await page.locator('[data-pane-tile]').first().waitFor({ timeout: 15000 });
      await page.keyboard.press('Control+k');
      await page.getByRole('combobox', { name: 'Type a command' }).fill('Editor: Open File');
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Split editor right' }).click();
      await poll('the file in the editor', async () => (await editorText()).includes('answer = 41'));
      await page.locator('.cm-content').click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type('export const more = 1;');
      await page.locator('[data-editor-tab] [data-testid=dirty-dot]').waitFor();
      await page.getByRole('button', { name: 'Save', exact: true }).waitFor();
      await page.keyboard.press('Control+s');
      await poll('the text on disk', () => readFileSync(file, 'utf8').includes('more = 1'));
      expectEqual(readFileSync(file, 'utf8'), 'export const answer = 41;\nexport const more = 1;', 'file');
      await page.locator('[data-testid=dirty-dot]').waitFor({ state: 'detached' });
      await page.screenshot({ path: join(out, 'editor-saved.png') });
    });

    await check('our own save raises no question; a change outside reloads the clean editor', async () => {
      // Longer than the watcher's quiet time: an event for our save would be here.
      await page.waitForTimeout(1200);
      expectEqual(await page.getByText('main.ts changed on disk').count(), 0, 'question after our save');
      writeFileSync(file, 'export const answer = 42;\n');
      await poll('the reloaded text', async () => (await editorText()).includes('answer = 42'));
      expectEqual(await page.locator('[data-testid=dirty-dot]').count(), 0, 'dirty dots');
    });

    await check('a change outside under unsaved edits asks, and Reload takes the disk text', async () => {
      await page.locator('.cm-content').click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type('// mine');
      await page.locator('[data-testid=dirty-dot]').waitFor();
      writeFileSync(file, 'export const answer = 43;\n');
      await page.getByText('main.ts changed on disk').waitFor({ timeout: 10000 });
      expectEqual((await editorText()).includes('// mine'), true, 'edits kept while asking');
      // The unsaved edits as a diff, and back to the editor with its text intact.
      await page.locator('.quor-mode-bar button[data-mode=diff]').click();
      await page.locator('[data-testid=editor-diff-mode]').getByText('Unsaved changes').waitFor();
      await page.locator('.quor-mode-bar button[data-mode=raw]').click();
      expectEqual((await editorText()).includes('// mine'), true, 'edits kept across modes');
      await page.getByRole('button', { name: 'Reload' }).click();
      await poll('the disk text', async () => (await editorText()).includes('answer = 43'));
      expectEqual((await editorText()).includes('// mine'), false, 'edits dropped');
      await page.locator('[data-testid=dirty-dot]').waitFor({ state: 'detached' });
    });
    await check(
      'a plan shows its Mermaid diagram, and its design mock-up runs nothing and loads nothing',
      async () => {
        const outside = [];
        page.on('request', (r) => {
          if (!r.url().startsWith('http://quorvane.localhost') && !r.url().startsWith('data:'))
            outside.push(r.url());
        });
        const ran = await page.evaluateHandle(() => {
          const seen = { ran: false };
          window.addEventListener('message', (e) => {
            if (e.data === 'ran') seen.ran = true;
          });
          return seen;
        });
        picked = plan;
        await page.keyboard.press('Control+k');
        await page.getByRole('combobox', { name: 'Type a command' }).fill('Editor: Open File');
        await page.keyboard.press('Enter');
        await page.locator('[data-editor-tab="' + plan + '"]').click();
        await page.locator('[data-testid=mdx-plan-surface]').waitFor();
        // Edit mode shows structured blocks as forms; Review draws them.
        await page.getByRole('button', { name: 'Review', exact: true }).click();

        const diagram = page.locator('[data-testid=mermaid-diagram][data-state=done]');
        await diagram.waitFor({ timeout: 15000 });
        const labels = await diagram.evaluate(
          (el) => el.querySelector('div')?.shadowRoot?.querySelector('svg')?.textContent ?? '',
        );
        expectEqual(/Build/.test(labels) && /Ship/.test(labels), true, 'diagram labels ' + labels);
        const frame = page.frameLocator('[data-testid=wireframe-design-frame]');
        await frame.locator('#mock').waitFor();
        expectEqual(
          await page.locator('[data-testid=wireframe-design-frame]').getAttribute('sandbox'),
          '',
          'sandbox',
        );
        await frame.locator('input[name=setAttribute]').waitFor();
        expectEqual(await ran.evaluate((s) => s.ran), false, 'the mock-up script ran');
        const box = page.locator('[data-testid=diagram-fragment]').first();
        await box.waitFor();
        const local = await box.evaluate((el) =>
          el.shadowRoot?.querySelector('#local')?.getAttribute('fill'),
        );
        expectEqual(local, 'url(#g)', 'a reference inside the diagram');
        // Time for any load the markup started to arrive.
        await page.waitForTimeout(500);
        expectEqual(outside, [], 'requests leaving the machine');
        expectEqual(await page.locator('[data-testid=diagram-fragment]').count(), 2, 'diagrams drawn');
        expectEqual(await ran.evaluate((s) => s.ran), false, 'a script in a diagram ran');
        await page.screenshot({ path: join(out, 'editor-plan.png') });
      },
    );
    await check('a file chosen in the file tree shows in the focused editor pane', async () => {
      await page.getByRole('tree', { name: 'Project files' }).locator('[data-path="main.ts"]').dblclick();
      await page.locator('[data-editor-tab="' + file + '"][aria-selected=true]').waitFor();
      await poll('the file in the editor', async () => (await editorText()).includes('answer = 43'));
    });
    await check("with two editor panes Ctrl+S saves the focused pane's file and no other", async () => {
      const panes = page.locator('[data-testid=editor-pane]');
      await panes.first().locator('.cm-content').click();
      await page.getByRole('button', { name: 'Split editor right' }).click();
      await poll('a second editor pane', async () => (await panes.count()) === 2);
      const [left, right] = [panes.nth(0), panes.nth(1)];
      // The file opened last, the one a save took before, shows in the right pane.
      picked = other;
      await page.keyboard.press('Control+k');
      await page.getByRole('combobox', { name: 'Type a command' }).fill('Editor: Open File');
      await page.keyboard.press('Enter');
      await right.locator(`[data-editor-tab="${other}"]`).click();
      await right.getByText('export const other').waitFor();
      await right.locator('.cm-content').click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type('// right');
      // A plan in the left pane: Ctrl+S there saves the plan, not the file opened last beside it.
      await left.locator(`[data-editor-tab="${plan}"]`).click();
      const surface = left.locator('[data-testid=mdx-plan-surface]');
      await surface.getByRole('button', { name: 'Edit', exact: true }).click();
      const heading = surface.locator('[data-testid=rich-text-editor] h1').first();
      await heading.click();
      await page.keyboard.press('End');
      await page.keyboard.type(' now');
      await page.keyboard.press('Control+s');
      await poll('the plan on disk', () => readFileSync(plan, 'utf8').startsWith('# Rollout now\n'));
      expectEqual(readFileSync(other, 'utf8'), 'export const other = 1;\n', "the other pane's file");
      const unsaved = right.locator(`[data-editor-tab="${other}"] [data-testid=dirty-dot]`);
      expectEqual(await unsaved.count(), 1, "the other pane's file still unsaved");

      await right.locator('.cm-content').click();
      await page.keyboard.press('Control+s');
      await poll('the right file on disk', () => readFileSync(other, 'utf8').includes('// right'));
    });
    await check('files with odd tags and odd threads show in place; the unsaved buffer stays', async () => {
      const panes = page.locator('[data-testid=editor-pane]');
      const right = panes.nth(1);
      await right.locator('.cm-content').click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type('// kept');
      const unsaved = right.locator(`[data-editor-tab="${other}"] [data-testid=dirty-dot]`);
      await unsaved.waitFor();
      for (const path of [oddTags, oddThreads]) {
        picked = path;
        await page.keyboard.press('Control+k');
        await page.getByRole('combobox', { name: 'Type a command' }).fill('Editor: Open File');
        await page.keyboard.press('Enter');
        await page.locator(`[data-editor-tab="${path}"]`).first().click();
      }
      await page.frameLocator('[data-testid=html-view]').getByText('Numbers for names').waitFor();
      await page.locator('.review-corrupt').waitFor();
      await page.locator(`[data-editor-tab="${oddTags}"]`).first().click();
      for (const name of ['constructor', 'toString'])
        await page
          .getByText('Unsupported MDX block · ' + name)
          .first()
          .waitFor();
      await page.locator('[data-testid=component-editor-callout]:visible').first().waitFor();
      expectEqual(await page.getByText('Quorvane crashed').count(), 0, 'the window crashed');
      expectEqual(await unsaved.count(), 1, 'the unsaved buffer');
      await page.screenshot({ path: join(out, 'editor-odd-files.png') });
    });
    await check('a drawn markdown link keeps its title; a footnote and its way back move focus', async () => {
      picked = notes;
      await page.keyboard.press('Control+k');
      await page.getByRole('combobox', { name: 'Type a command' }).fill('Editor: Open File');
      await page.keyboard.press('Enter');
      const pane = page
        .locator('[data-testid=editor-pane]', { has: page.locator(`[data-editor-tab="${notes}"]`) })
        .first();
      await pane.locator(`[data-editor-tab="${notes}"]`).click();
      await pane.locator('.quor-mode-bar button[data-mode=rendered]').click();
      const drawn = pane.locator('[data-testid=rendered-mode]');
      expectEqual(
        await drawn.getByRole('link', { name: 'the guide' }).getAttribute('title'),
        'The guide',
        'title',
      );
      const ref = drawn.locator('a[data-footnote-ref]');
      await ref.focus();
      await page.keyboard.press('Enter');
      const focused = () => page.evaluate(() => document.activeElement?.textContent ?? '');
      await poll('the footnote focused', async () => (await focused()).includes('The note.'));
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
      await poll('the reference focused', () => ref.evaluate((el) => el === document.activeElement));
    });
    expectEqual(errors, [], 'page errors');
  } finally {
    await session.close();
  }
} finally {
  await close();
  far.close();
}
exitWithResult();
