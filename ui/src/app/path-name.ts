// The one way to name a path's last piece.

/** The last segment of a path, split on either separator, trailing ones ignored; "" when there is none. */
export function lastPathSegment(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).at(-1) ?? '';
}
