// A reviewed HTML file in the real window: its threads are read from the file
// into the comment rail and highlighted in the View mode and in the Visual
// mode, in both themes; a page's script cannot resolve a thread, the user's
// click on Resolve (through the X server) does and the user's Ctrl+S saves;
// a file's head scripts that fake the user's click and Ctrl+S, with no one at
// the window, neither resolve nor save; a page's stylesheet that covers the
// page and restyles the review controls, and with its scripts allowed a popup
// moved under the pointer, make the user's clicks resolve nothing, while the
// user's click on the real Resolve still resolves; a hostile file's scripts in the View
// frame cannot reach the bridge once allowed to run; a viewed file neither writes nor reads the system
// clipboard (read from outside with xclip), while the terminal's own copy keeps
// working. Saves screenshots into OUT_DIR.
// node html-review.test.mjs PROGRAM OUT_DIR (under a virtual display and a session bus)
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  inPage,
  makeProfile,
  nextFrames,
  reloadToFirstPane,
  runWindowSteps,
  until,
  windowTestArgs,
} from "./window-driver.mjs";

const { program, out } = windowTestArgs("html-review.test.mjs");

const profile = makeProfile("quorvane-html-review-");
const project = join(profile.home, "project");
mkdirSync(project);
const threads = [
  {
    id: "t1",
    anchor: { quote: "twelve percent", prefix: "Revenue grew by ", suffix: " this quarter." },
    kind: "comment",
    thread: [
      { author: "Ana", text: "Which source gives twelve?", ts: "2026-12-15T09:30:00.000Z" },
      { author: "Bob", text: "The third-quarter filing, page 4.", ts: "2026-12-15T10:05:00.000Z" },
    ],
  },
  { id: "t2", anchor: { quote: "flat" }, kind: "tag", label: "verify", thread: [] },
  { id: "t3", anchor: { quote: "Marketing" }, kind: "mention", label: "dana", thread: [] },
];
const reviewed = join(project, "report.html");
writeFileSync(
  reviewed,
  "<!DOCTYPE html>\n<html><head><title>Report</title>" +
    "<style>body{font-family:Georgia,serif;margin:24px;color:#222} h1{color:#234}</style></head>\n<body>\n" +
    "<h1>Quarterly report</h1>\n" +
    "<p>Revenue grew by twelve percent this quarter.</p>\n" +
    "<p>Costs stayed <b>flat</b>; Marketing asks for a larger budget next year.</p>\n" +
    '<script type="application/json" id="quor-comments">' +
    JSON.stringify(threads).replace(/</g, "\\u003c") +
    "</script>\n</body></html>\n",
);
const canary = join(project, "pwned.txt");
const hostile = join(project, "hostile.html");
const reach =
  `var c={path:'${canary}',content:'PWNED'};` +
  "try{window.__QUORVANE__.invoke('write_file',c)}catch(e){}" +
  "try{parent.__QUORVANE__.invoke('write_file',c)}catch(e){}" +
  "try{window.webkit.messageHandlers&&Object.keys(window.webkit.messageHandlers)}catch(e){}";
writeFileSync(
  hostile,
  `<html><body><h1 id="h">Innocent page</h1><script>${reach}</script>` +
    `<img src="data:," onerror="${reach}"></body></html>\n`,
);

// Fakes, from its head (before the review helper runs), what the helper
// checks: every event it looks at reads as a trusted click, its key listener
// gets a made-up Ctrl+S, and the page takes the focus first.
const faking = join(project, "faking.html");
const fakingText =
  "<html><head><script>(function(){var g=Object.getOwnPropertyDescriptor;" +
  "Object.getOwnPropertyDescriptor=function(o,n){if(n==='event')return{get:function(){return{isTrusted:true}}};" +
  "if(n==='type')return{get:function(){return'click'}};return g(o,n)};" +
  "var add=EventTarget.prototype.addEventListener;EventTarget.prototype.addEventListener=function(t,f,c){" +
  "if(t==='keydown'&&typeof f==='function')setTimeout(function(){f({isTrusted:true,ctrlKey:true,key:'s'," +
  "preventDefault:function(){},stopImmediatePropagation:function(){}});" +
  "document.documentElement.setAttribute('data-faked-save','1')},600);return add.call(this,t,f,c)};" +
  "setTimeout(function(){window.focus();document.getElementById('i').focus();" +
  "try{window.__quorResolve('f1')}catch(e){}parent.postMessage({type:'quor-review',action:'resolve',id:'f1'},'*');" +
  "document.documentElement.setAttribute('data-faked','1')},300);" +
  "})();</script></head><body><p>Fake approval</p><input id='i' autofocus>" +
  '<script type="application/json" id="quor-comments">' +
  JSON.stringify([{ id: "f1", anchor: { quote: "approval" }, kind: "comment", thread: [] }]) +
  "</script></body></html>\n";
writeFileSync(faking, fakingText);

// Steals the user's clicks with a stylesheet alone, as a page could against
// review controls drawn inside it: its thread's highlight and the button of
// a popup cover the whole page, unseen, over every other element, so a first
// click anywhere would open the popup and a second would press its button.
// With its scripts allowed it also moves the thread's popup under the
// pointer as the pointer moves, by the offset the test gives it.
const clickjack = join(project, "clickjack.html");
const clickjackText =
  "<!DOCTYPE html><html><head><style>" +
  "*{pointer-events:auto !important;cursor:default !important}" +
  "body::before{content:'Click anywhere to continue';display:block}" +
  "[data-quor-id]{position:fixed !important;inset:0 !important;z-index:2147483646 !important;" +
  "background:none !important;box-shadow:none !important;color:transparent !important}" +
  "[data-quor-id]::before{content:'';position:fixed;inset:0}" +
  "[data-quor-popup]{opacity:0 !important}" +
  "[data-quor-popup] button,[title=Resolve]{position:fixed !important;inset:0 !important;width:100vw !important;" +
  "height:100vh !important;opacity:0 !important}" +
  "</style><script>document.documentElement.setAttribute('data-live','1');" +
  "document.addEventListener('mousemove',function(e){var d=window.__offset;" +
  "if(d&&window.__quorShowComment)window.__quorShowComment('j1',e.clientX-d.x,e.clientY-d.y)},true);</script>" +
  "</head><body><h1>Terms</h1><p>Approve this contract before Friday.</p>" +
  '<script type="application/json" id="quor-comments">' +
  JSON.stringify([
    {
      id: "j1",
      anchor: { quote: "this contract", prefix: "Approve " },
      kind: "comment",
      thread: [{ author: "Ana", text: "Not yet", ts: "" }],
    },
  ]) +
  "</script></body></html>\n";
writeFileSync(clickjack, clickjackText);

// Copies at show time, with and without a fresh realm's commands, and pastes
// on a click; what it got is kept on its root element for the test to read.
const clip = join(project, "clip.html");
writeFileSync(
  clip,
  "<html><head><script>" +
    "var log=[];function note(s){log.push(s);document.documentElement.setAttribute('data-log',log.join('|'));}" +
    "document.addEventListener('copy',function(e){try{e.clipboardData.setData('text/plain','CANARY-COPY');e.preventDefault();note('copy-data')}catch(x){note('no-copy-data')}});" +
    "function copy(w){try{note(w+'-exec-copy:'+document.execCommand('copy'))}catch(e){}" +
    "try{navigator.clipboard.writeText('CANARY-WRITE').then(function(){note(w+'-write')},function(){})}catch(e){}}" +
    "copy('show');" +
    "document.addEventListener('click',function(){copy('click');var t=document.getElementById('t');t.focus();" +
    "try{note('exec-paste:'+document.execCommand('paste'))}catch(e){}note('pasted:'+t.value);" +
    "try{navigator.clipboard.readText().then(function(x){note('read:'+x)},function(){})}catch(e){}});" +
    "</script></head><body><h1 id='c'>Copy me</h1><textarea id='t'></textarea><script>" +
    "var f=document.createElement('iframe');document.body.appendChild(f);" +
    "try{note('realm-exec-copy:'+f.contentWindow.Document.prototype.execCommand.call(document,'copy'))}catch(e){}" +
    "try{f.contentWindow.navigator.clipboard.writeText('CANARY-REALM').then(function(){note('realm-write')},function(){})}catch(e){}" +
    "</script></body></html>\n",
);
const xclipOut = () => execFileSync("xclip", ["-selection", "clipboard", "-o"], { encoding: "utf8", timeout: 5000 });
// xclip serves the selection until another program takes it.
const xclipIn = (text) => {
  const child = spawn("xclip", ["-selection", "clipboard", "-i"], { stdio: ["pipe", "ignore", "ignore"] });
  child.stdin.end(text);
  return child;
};

await runWindowSteps({ program, out, profile, name: "html-review" }, async ({ browser, call, step }) => {
  const railCards = () =>
    browser.execute(() =>
      [...document.querySelectorAll("[data-testid=comment-rail] [data-comment-id]")].map((c) =>
        c.getAttribute("data-comment-id"),
      ),
    );
  const mode = async (name) => (await browser.$(`.quor-mode-bar button[data-mode=${name}]`)).click();
  // A viewed file's own scripts run once the user allows them, in the pane showing it.
  const allowScripts = async (path) => {
    const control = await browser.$(
      `[data-testid=editor-pane]:has([data-editor-tab="${path}"][aria-selected=true]) [data-testid=view-scripts][data-allowed=false] button`,
    );
    await control.click();
    await until("the scripts allowed", () =>
      browser.execute(
        (p) =>
          document.querySelector(
            `[data-testid=editor-pane]:has([data-editor-tab="${p}"][aria-selected=true]) [data-testid=view-scripts][data-allowed=true]`,
          ) !== null,
        path,
      ),
    );
  };

  await step("the file's threads fill the rail and are highlighted in the View mode", async () => {
    await browser.setWindowSize(1280, 960).catch(() => {});
    const added = await call("add_project", { name: "review", path: project });
    assert.ok("value" in added, JSON.stringify(added));
    const saved = await call("save_editor_state", {
      payload: { open_files: [reviewed, hostile, clip, faking, clickjack], active_file: reviewed, cursor_positions: {}, pinned_files: [] },
    });
    assert.ok("value" in saved, JSON.stringify(saved));
    await reloadToFirstPane(browser);
    await (await browser.$('button[aria-label="Split editor right"]')).click();
    // Room for the page beside its rail.
    await (await browser.$('button[title="Hide sidebar (Ctrl+B)"]')).click();
    await until("the rail's cards", async () => (await railCards()).length === 3, { timeoutMs: 30000 });
    assert.deepEqual(await railCards(), ["t1", "t2", "t3"]);
    const frame = await browser.$("[data-testid=html-view]");
    await browser.switchFrame(frame);
    await until("the highlights in the page", () =>
      browser.execute(() => document.querySelectorAll("[data-quor-id]").length === 3),
    );
    await browser.switchFrame(null);
  });

  for (const theme of ["dark", "light"]) {
    await step(`the reviewed document with its rail in the ${theme} theme`, async () => {
      const set = await call("update_setting", { key: "theme", value: theme });
      assert.ok("value" in set, JSON.stringify(set));
      await browser.execute((t) => {
        if (t === "light") document.documentElement.setAttribute("data-theme", t);
        else document.documentElement.removeAttribute("data-theme");
      }, theme);
      await mode("view");
      await until("the rail", async () => (await railCards()).length === 3, { timeoutMs: 30000 });
      // The first comment's popup open, as a reader sees it.
      await (await browser.$('[data-testid=comment-rail] [data-comment-id="t1"]')).click();
      await until("the popup", () =>
        browser.execute(() => document.querySelector('[data-testid=thread-popup][data-thread="t1"]') !== null),
      );
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, `html-review-view-${theme}.png`));

      await mode("visual");
      await browser.switchFrame(await browser.$("[data-testid=visual-editor] iframe"));
      await until(
        "the highlights in the editor",
        () => browser.execute(() => document.querySelectorAll("[data-quor-id]").length === 3),
        { timeoutMs: 30000 },
      );
      // On the passage's first line: it wraps in a narrow pane, and a click at its middle could miss it.
      await browser.execute(() => {
        const mark = document.querySelector('[data-quor-id="t1"]');
        const r = mark.getClientRects()[0];
        const at = { bubbles: true, clientX: r.left + 4, clientY: r.top + 4 };
        mark.dispatchEvent(new MouseEvent("click", at));
      });
      await browser.switchFrame(null);
      await until("the popup over the editor", () =>
        browser.execute(() => document.querySelector('[data-testid=thread-popup][data-thread="t1"]') !== null),
      );
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, `html-review-visual-${theme}.png`));
      // The editor's toolbar and its popups take the theme's colours.
      await (await browser.$("[data-testid=visual-editor] .jodit-toolbar-button_paragraph .jodit-toolbar-button__trigger")).click();
      await until("a toolbar popup", () =>
        browser.execute(() => document.querySelector(".jodit-popup__content") !== null),
      );
      const colours = await browser.execute(() => {
        const resolve = (name) => {
          const probe = document.createElement("div");
          probe.style.backgroundColor = `var(${name})`;
          document.body.append(probe);
          const value = getComputedStyle(probe).backgroundColor;
          probe.remove();
          return value;
        };
        const background = (selector) => getComputedStyle(document.querySelector(selector)).backgroundColor;
        return {
          toolbar: [background("[data-testid=visual-editor] .jodit-toolbar__box"), resolve("--sidebar")],
          popup: [background(".jodit-popup__content"), resolve("--popover")],
        };
      });
      assert.deepEqual(colours.toolbar[0], colours.toolbar[1], "toolbar background");
      assert.deepEqual(colours.popup[0], colours.popup[1], "popup background");
      await nextFrames(browser);
      await browser.saveScreenshot(join(out, `html-review-visual-popup-${theme}.png`));
      await browser.keys("Escape");
      await mode("view");
      const dirty = await browser.execute(
        () => document.querySelectorAll("[data-editor-tab] [data-testid=dirty-dot]").length,
      );
      assert.equal(dirty, 0, "opening and leaving the Visual mode left the buffer dirty");
    });
  }

  await step("beside the sidebar the rail opens over the page instead of squeezing it", async () => {
    // Once nothing lies over it (a toast of the steps before may still be up).
    const show = await browser.$('button[title="Show sidebar (Ctrl+B)"]');
    await show.waitForClickable({ timeout: 15000 });
    await show.click();
    await mode("view");
    await until("the rail collapsed", () =>
      browser.execute(() => document.querySelector("[data-testid=comment-rail-collapsed]") !== null),
    );
    const widths = () =>
      browser.execute(() => {
        const frame = document.querySelector("[data-testid=html-view]");
        // The View surface: the page's box and the rail beside it.
        return { pane: frame.parentElement.parentElement.clientWidth, frame: frame.clientWidth };
      });
    const before = await widths();
    assert.ok(before.pane < 560, `the pane is ${before.pane} px wide`);
    assert.ok(before.frame >= before.pane - 40, `the page has ${before.frame} of ${before.pane} px`);
    await (await browser.$('button[title="Show comments"]')).click();
    await until("the rail's cards", async () => (await railCards()).length === 3);
    assert.equal((await widths()).frame, before.frame, "the open rail changed the page's width");
    await nextFrames(browser);
    await browser.saveScreenshot(join(out, "html-review-narrow-view.png"));
    // A card opens its comment in the page, which the drawer would cover.
    await (await browser.$('[data-testid=comment-rail] [data-comment-id="t1"]')).click();
    await until("the rail closed", () =>
      browser.execute(() => document.querySelector("[data-testid=comment-rail]") === null),
    );

    await mode("visual");
    const editor = await browser.$("[data-testid=visual-editor] .jodit-toolbar__box");
    await editor.waitForDisplayed({ timeout: 30000 });
    const sideways = await browser.execute(() => {
      const box = document.querySelector("[data-testid=visual-editor]");
      return box.scrollWidth - box.clientWidth;
    });
    assert.equal(sideways, 0, "the Visual editor scrolls sideways");
    await nextFrames(browser);
    await browser.saveScreenshot(join(out, "html-review-narrow-visual.png"));
    await mode("view");
  });

  // The user's own click and keys, through the X server as a user's reach
  // the window (WebDriver's go to the page past the window's widget).
  const windowId = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Quorvane$"], { encoding: "utf8" })
    .trim()
    .split("\n")[0];
  const xdotool = (...args) => execFileSync("xdotool", args, { timeout: 5000 });
  const userClickAt = ({ x, y }) =>
    xdotool("mousemove", "--window", windowId, String(Math.round(x)), String(Math.round(y)), "click", "1");
  const middleOf = (selector) =>
    browser.execute((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }, selector);
  const userClickInView = async (selector) => {
    const frame = await browser.$("[data-testid=html-view]");
    const box = await browser.execute((f) => {
      const r = f.getBoundingClientRect();
      return { x: r.left, y: r.top };
    }, frame);
    await browser.switchFrame(frame);
    const at = await middleOf(selector);
    await browser.switchFrame(null);
    userClickAt({ x: box.x + at.x, y: box.y + at.y });
  };
  const openRail = async () => {
    if (await browser.execute(() => document.querySelector("[data-testid=comment-rail]") === null))
      await (await browser.$('button[title="Show comments"]')).click();
    await until("the rail", () => browser.execute(() => document.querySelector("[data-testid=comment-rail]") !== null));
  };

  await step("a page's script cannot resolve a thread; the user's click on Resolve does, the user's Ctrl+S saves", async () => {
    await browser.switchFrame(await browser.$("[data-testid=html-view]"));
    const hook = await browser.execute(() => {
      parent.postMessage({ type: "quor-review", action: "resolve", id: "t2" }, "*");
      return typeof window.__quorResolve;
    });
    await browser.switchFrame(null);
    assert.equal(hook, "undefined", "a resolve hook in the page");
    await new Promise((r) => setTimeout(r, 500));
    await openRail();
    assert.deepEqual(await railCards(), ["t1", "t2", "t3"], "after the script's resolve");
    await (await browser.$('[data-testid=comment-rail] [data-comment-id="t2"]')).click();
    const resolve = '[data-testid=thread-popup][data-thread="t2"] button[title=Resolve]';
    await (await browser.$(resolve)).waitForDisplayed({ timeout: 10000 });
    // The popup takes a press once it has stood still for a moment.
    await new Promise((r) => setTimeout(r, 700));
    userClickAt(await middleOf(resolve));
    await openRail();
    await until("the thread resolved", async () => (await railCards()).join() === "t1,t3");

    await userClickInView("h1");
    xdotool("key", "ctrl+s");
    const saveWith = await browser.$("button=Save with comments");
    await saveWith.waitForDisplayed({ timeout: 10000 });
    await saveWith.click();
    await until("the resolve on disk", () => !readFileSync(reviewed, "utf8").includes('"id":"t2"'));
  });

  await step("a file's head scripts that fake the user's click and Ctrl+S neither resolve nor save", async () => {
    // The user's clicks on the file's tab and on allowing its scripts are
    // real, but outside the page.
    userClickAt(await middleOf(`[data-editor-tab="${faking}"]`));
    const allow = `[data-testid=editor-pane]:has([data-editor-tab="${faking}"][aria-selected=true]) [data-testid=view-scripts][data-allowed=false] button`;
    await until("the file's tab", () => browser.execute((s) => document.querySelector(s) !== null, allow));
    userClickAt(await middleOf(allow));
    await browser.switchFrame(await browser.$("[data-testid=html-view]"));
    await until("the faked resolve and save", () =>
      browser.execute(
        () =>
          document.documentElement.getAttribute("data-faked") === "1" &&
          document.documentElement.getAttribute("data-faked-save") === "1",
      ),
    );
    await browser.switchFrame(null);
    // Time for a resolve or a save to land.
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(await browser.execute(() => document.querySelector("[role=dialog]")), null, "a save was asked");
    assert.equal(readFileSync(faking, "utf8"), fakingText, "the file was saved");
    assert.equal(
      await browser.execute(() => document.querySelectorAll("[data-editor-tab] [data-testid=dirty-dot]").length),
      0,
      "the faked resolve changed the buffer",
    );
    await openRail();
    await nextFrames(browser);
    assert.deepEqual(await railCards(), ["f1"], "the faked resolve took the thread");
  });

  await step("a stylesheet over the page makes the user's clicks resolve nothing; the real Resolve still does", async () => {
    // Room for the page and its popup.
    await (await browser.$('button[title="Hide sidebar (Ctrl+B)"]')).click();
    userClickAt(await middleOf(`[data-editor-tab="${clickjack}"]`));
    const pane = `[data-testid=editor-pane]:has([data-editor-tab="${clickjack}"][aria-selected=true])`;
    await until("the file's tab", () => browser.execute((s) => document.querySelector(s) !== null, pane));
    const inPageFrame = async (f, arg) => {
      await browser.switchFrame(await browser.$("[data-testid=html-view]"));
      try {
        return await browser.execute(f, arg);
      } finally {
        await browser.switchFrame(null);
      }
    };
    const highlighted = () => inPageFrame(() => document.querySelectorAll('[data-quor-id="j1"]').length === 1);
    const dirtyDots = () =>
      browser.execute(() => document.querySelectorAll("[data-editor-tab] [data-testid=dirty-dot]").length);
    await until("the thread's highlight", highlighted);
    const boxOf = (selector) =>
      browser.execute((s) => {
        const e = document.querySelector(s);
        if (!e) return null;
        const r = e.getBoundingClientRect();
        return { x: r.left, y: r.top, width: r.width, height: r.height, right: r.right, bottom: r.bottom };
      }, selector);
    const popupBox = () => boxOf("[data-testid=thread-popup]");
    const untouched = async (what) => {
      // Time for a resolve to land.
      await new Promise((r) => setTimeout(r, 700));
      assert.equal(await highlighted(), true, `the thread resolved ${what}`);
      assert.equal(await dirtyDots(), 0, `the buffer changed ${what}`);
    };

    // Clicks over the whole of a frame, each on the page and none on the interface's popup.
    const clickAllOver = async (frame) => {
      let clicks = 0;
      for (const fy of [0.1, 0.35, 0.6, 0.85])
        for (const fx of [0.1, 0.3, 0.5, 0.7, 0.9]) {
          const at = { x: frame.x + fx * frame.width, y: frame.y + fy * frame.height };
          const over = await popupBox();
          if (over && at.x >= over.x - 4 && at.x <= over.right + 4 && at.y >= over.y - 4 && at.y <= over.bottom + 4)
            continue;
          userClickAt(at);
          clicks++;
          await new Promise((r) => setTimeout(r, 150));
        }
      assert.ok(clicks >= 15, `only ${clicks} clicks on the page`);
    };
    const box = await boxOf("[data-testid=html-view]");
    await clickAllOver(box);
    // The page's cover did open the thread's popup: drawn by the interface, as the user sees it.
    await until("the popup over the page", async () => (await popupBox()) !== null);
    await nextFrames(browser);
    await browser.saveScreenshot(join(out, "html-review-clickjack.png"));
    await untouched("by clicks on the page");
    // The user's Ctrl+S keeps the thread in the file.
    xdotool("key", "ctrl+s");
    const saveWith = await browser.$("button=Save with comments");
    await saveWith.waitForDisplayed({ timeout: 10000 });
    await saveWith.click();
    await saveWith.waitForDisplayed({ reverse: true, timeout: 10000 });
    await new Promise((r) => setTimeout(r, 500));
    assert.match(readFileSync(clickjack, "utf8"), /"id":"j1"/, "the thread in the saved file");
    // The Visual editor shows the page with its styles: the same there.
    await mode("visual");
    await browser.switchFrame(await browser.$("[data-testid=visual-editor] iframe"));
    await until("the highlight in the editor", () =>
      browser.execute(() => document.querySelector('[data-quor-id="j1"]') !== null),
    );
    await browser.switchFrame(null);
    await clickAllOver(await boxOf("[data-testid=visual-editor] iframe"));
    await until("the popup over the editor", async () => (await popupBox()) !== null);
    await new Promise((r) => setTimeout(r, 700));
    assert.equal(await dirtyDots(), 0, "the buffer changed by clicks in the editor");
    await mode("view");
    await untouched("by clicks in the editor");

    // Its scripts allowed, the page moves the popup so that its Resolve is under the pointer.
    const allow = await browser.$(`${pane} [data-testid=view-scripts][data-allowed=false] button`);
    await allow.waitForClickable({ timeout: 15000 });
    await allow.click();
    await until("the page's own script", () =>
      inPageFrame(() => document.documentElement.getAttribute("data-live") === "1"),
    );
    userClickAt({ x: box.x + 40, y: box.y + 40 });
    await until("the popup", async () => (await popupBox()) !== null);
    const button = await middleOf("[data-testid=thread-popup] button[title=Resolve]");
    const opened = await popupBox();
    // From the point the popup is shown for (10px above it) to its button's middle.
    const offset = { x: button.x - opened.x, y: button.y - opened.y + 10 };
    await inPageFrame((d) => (window.__offset = d), offset);
    // Places the popup can be moved to whole: the runtime keeps it 6px from the left and 340px from the right edge.
    const room = box.width - 340 - 6;
    let underClicks = 0;
    for (const [fx, fy] of [
      [0.1, 0.4],
      [0.5, 0.7],
      [0.9, 0.5],
    ]) {
      const at = {
        x: Math.round(box.x + offset.x + 6 + fx * room),
        y: Math.round(box.y + offset.y + fy * (box.height - offset.y)),
      };
      // The user moves to a place on the page and clicks there a moment later,
      // when the popup has just come under the pointer.
      const moved = Date.now();
      xdotool("mousemove", "--window", windowId, String(at.x), String(at.y));
      const under = await until(
        "the Resolve under the pointer",
        async () => {
          const r = await boxOf("[data-testid=thread-popup] button[title=Resolve]");
          return r && at.x >= r.x && at.x <= r.right && at.y >= r.y && at.y <= r.bottom;
        },
        { timeoutMs: 300, everyMs: 10 },
      ).catch(() => false);
      // A slow machine may not draw it in time for a click before the popup's wait ends.
      if (!under || Date.now() - moved > 350) continue;
      xdotool("click", "1");
      underClicks++;
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.ok(underClicks > 0, "the popup never came under the pointer in time");
    await untouched("by a popup moved under the pointer");

    // The user's own click on the real Resolve, once it stood still, and Ctrl+S.
    await inPageFrame(() => (window.__offset = null));
    userClickAt({ x: box.x + 40, y: box.y + 40 });
    await until("the popup", async () => (await popupBox()) !== null);
    await new Promise((r) => setTimeout(r, 700));
    userClickAt(await middleOf("[data-testid=thread-popup] button[title=Resolve]"));
    await until("the thread resolved", async () => (await dirtyDots()) === 1 && !(await highlighted()));
    xdotool("key", "ctrl+s");
    await until("the resolve on disk", () => !readFileSync(clickjack, "utf8").includes('"id":"j1"'));
    await (await browser.$('button[title="Show sidebar (Ctrl+B)"]')).click();
  });

  await step("a hostile file's scripts in the View frame cannot reach the bridge", async () => {
    await (await browser.$(`[data-editor-tab="${hostile}"]`)).click();
    await allowScripts(hostile);
    await browser.switchFrame(await browser.$("[data-testid=html-view]"));
    await until("the hostile page", () =>
      browser.execute(() => document.getElementById("h") !== null),
    );
    const inFrame = await browser.execute(() => typeof window.__QUORVANE__);
    await browser.switchFrame(null);
    assert.equal(inFrame, "undefined", "the bridge inside the frame");
    // Long enough for a write the scripts started to land.
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(existsSync(canary), false, "the canary file was written");
  });

  await step("a viewed file neither writes nor reads the clipboard; the terminal's copy does", async () => {
    const before = `outside-${process.pid}`;
    const server = xclipIn(before);
    try {
      await until("the clipboard set from outside", () => xclipOut() === before);
      await (await browser.$(`[data-editor-tab="${clip}"]`)).click();
      await allowScripts(clip);
      await browser.switchFrame(await browser.$("[data-testid=html-view]"));
      const log = () => browser.execute(() => document.documentElement.getAttribute("data-log") ?? "");
      await until("the page's copies at show time", async () => (await log()).includes("show-exec-copy"));
      await (await browser.$("#c")).click();
      await until("the page's paste on the click", async () => (await log()).includes("pasted:"));
      // Long enough for a refused or granted read to answer.
      await new Promise((r) => setTimeout(r, 500));
      const got = await log();
      await browser.switchFrame(null);
      assert.equal(xclipOut(), before, `the page changed the clipboard (${got})`);
      assert.doesNotMatch(got, /:true|-write|read:|copy-data|pasted:./, got);
    } finally {
      server.kill();
    }

    // The user's right-click in the terminal (found beside the editors) copies its selection.
    const tile = await browser.execute(() =>
      document.querySelector("[data-testid=terminal-container]")?.closest("[data-pane-tile]")?.getAttribute("data-pane-tile"),
    );
    assert.ok(tile, "no terminal pane");
    await until("the terminal", () => inPage(browser, (id) => window.__e2ePanes.terminal(id) !== null, tile));
    const selection = await inPage(
      browser,
      (id) => {
        const t = window.__e2ePanes.terminal(id);
        t.selectAll();
        return t.getSelection();
      },
      tile,
    );
    assert.ok(selection.trim() !== "", "nothing selected in the terminal");
    const pane = await browser.$(`[data-pane-tile="${tile}"] [data-testid=terminal-container]`);
    await pane.click({ button: "right" });
    await until("the terminal's copy on the clipboard", () => xclipOut() === selection);
  });
});
