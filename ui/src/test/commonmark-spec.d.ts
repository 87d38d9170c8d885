// The examples of the CommonMark package, as its index reads them from its spec.
declare module 'commonmark-spec' {
  export const tests: { markdown: string; html: string; section: string; number: number }[];
}
