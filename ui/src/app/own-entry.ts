// Tables looked up by outside text (a document's tag, a file's extension, a
// field of a stored or received record): a name such as "constructor" or
// "__proto__" must find nothing, not what every object inherits.

/** The entry `key` names in `table` itself, or undefined. */
export function ownEntry<T>(table: Readonly<Record<string, T>>, key: string): T | undefined {
  return Object.hasOwn(table, key) ? table[key] : undefined;
}

/** Sets `key` on `record` as its own field, also when the key is "__proto__". */
export function setOwn(record: Record<string, unknown>, key: string, value: unknown): void {
  Object.defineProperty(record, key, { value, enumerable: true, writable: true, configurable: true });
}
