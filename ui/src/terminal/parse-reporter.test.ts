import { describe, expect, it } from 'vitest';
import { kReportEveryBytes, ParseReporter } from './parse-reporter';

function harness() {
  const sent: number[] = [];
  const answers: (() => void)[] = [];
  const reporter = new ParseReporter((total) => {
    sent.push(total);
    return new Promise<void>((resolve) => answers.push(resolve));
  });
  const answer = async () => {
    answers.shift()?.();
    await Promise.resolve();
    await Promise.resolve();
  };
  return { reporter, sent, answer };
}

describe('ParseReporter', () => {
  it('reports totals now and then while nothing waits, one report at a time', async () => {
    const h = harness();
    h.reporter.parsed(kReportEveryBytes - 1);
    expect(h.sent).toEqual([]);
    h.reporter.parsed(1);
    h.reporter.parsed(kReportEveryBytes);
    expect(h.sent).toEqual([kReportEveryBytes]);
    await h.answer();
    expect(h.sent).toEqual([kReportEveryBytes, 2 * kReportEveryBytes]);
  });

  it('reports every parse while a catch-up is awaited, and the last total once the answer comes', async () => {
    const h = harness();
    h.reporter.parsed(100);
    h.reporter.waitForCatchUp();
    expect(h.sent).toEqual([100]);
    h.reporter.parsed(50);
    h.reporter.parsed(25);
    expect(h.sent).toEqual([100]);
    await h.answer();
    expect(h.sent).toEqual([100, 175]);
    await h.answer();
    h.reporter.caughtUp();
    h.reporter.parsed(10);
    expect(h.sent).toEqual([100, 175]);
  });

  it('sends nothing once disposed, and keeps going after a failed report', async () => {
    const failing = new ParseReporter(() => Promise.reject(new Error('gone')));
    failing.waitForCatchUp();
    failing.parsed(1);
    await Promise.resolve();
    const h = harness();
    h.reporter.dispose();
    h.reporter.waitForCatchUp();
    h.reporter.parsed(kReportEveryBytes * 2);
    expect(h.sent).toEqual([]);
  });
});
