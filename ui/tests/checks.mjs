// The small runner the browser and host tests share: named checks that
// report and count failures instead of stopping at the first.
let failures = 0;

export async function check(name, fn) {
  const started = Date.now();
  try {
    await fn();
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    failures++;
    console.log(`FAIL ${name}: ${e && e.stack ? e.stack : e}`);
  }
}

export function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: expected ${b}, got ${a}`);
}

/** Ends the process: 0 when every check passed. */
export function exitWithResult() {
  process.exit(failures === 0 ? 0 : 1);
}
