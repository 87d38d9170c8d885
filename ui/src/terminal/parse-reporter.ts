// Tells the native side how much of a session's output the terminal has
// parsed. While the terminal keeps up a report goes now and then; once the
// native side has said it holds raw output back (a CatchUp record), every
// parse is reported, so the catch-up comes as soon as the terminal is done.

/** Parsed bytes between two reports while nothing waits for them. */
export const kReportEveryBytes = 64 * 1024;

export type SendReport = (parsedTotal: number) => Promise<unknown>;

export class ParseReporter {
  private parsedTotal = 0;
  private reportedTotal = 0;
  private sending = false;
  private waited = false;
  private disposed = false;

  constructor(private readonly send: SendReport) {}

  /** `bytes` more have been parsed. */
  parsed(bytes: number): void {
    this.parsedTotal += bytes;
    this.maybeSend();
  }

  /** Raw output stops until the native side learns all of it was parsed. */
  waitForCatchUp(): void {
    this.waited = true;
    this.maybeSend();
  }

  /** The catch-up has come. */
  caughtUp(): void {
    this.waited = false;
  }

  dispose(): void {
    this.disposed = true;
  }

  private maybeSend(): void {
    if (this.disposed || this.sending) return;
    const unreported = this.parsedTotal - this.reportedTotal;
    if (unreported <= 0 || (!this.waited && unreported < kReportEveryBytes)) return;
    this.sending = true;
    this.reportedTotal = this.parsedTotal;
    const done = () => {
      this.sending = false;
      this.maybeSend();
    };
    this.send(this.parsedTotal).then(done, done);
  }
}
