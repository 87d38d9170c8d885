// What the X display itself shows, read from outside the program: run.sh
// starts the virtual display with its framebuffer kept as an XWD file
// (Xvfb -fbdir) and names it in QUORVANE_E2E_SCREEN. A page that has drawn
// its frame but never presented it is not in there.
import { closeSync, openSync, readSync } from 'node:fs';

const kHeaderWords = 25; // XWDFileHeader: 25 big-endian 32-bit fields, then the window name
const kColorSize = 12; // one XWDColor

/** The display's framebuffer file, or throws when run.sh did not keep one. */
export function screenFile(env = process.env) {
  const file = env.QUORVANE_E2E_SCREEN;
  if (!file) throw new Error('QUORVANE_E2E_SCREEN is not set: run under run.sh');
  return file;
}

/**
 * Reads the screen now: {width, height, bytesPerLine, pixels, offsets},
 * where the pixel at (x, y) starts at y * bytesPerLine + 4 * x and its red,
 * green and blue bytes lie at `offsets`. Only a 24-bit TrueColor screen of
 * 32-bit pixels, as run.sh makes, is read.
 */
export function readScreen(file = screenFile()) {
  const fd = openSync(file, 'r');
  try {
    const head = Buffer.alloc(kHeaderWords * 4);
    if (readSync(fd, head, 0, head.length, 0) !== head.length) throw new Error(`${file}: short header`);
    const word = (i) => head.readUInt32BE(i * 4);
    const [headerSize, , format, depth, width, height, , byteOrder, , , , bitsPerPixel, bytesPerLine] =
      Array.from({ length: 13 }, (_, i) => word(i));
    const ncolors = word(19);
    if (format !== 2 || depth !== 24 || bitsPerPixel !== 32)
      throw new Error(`${file}: not a 32-bit ZPixmap of depth 24 (format ${format}, depth ${depth}, ${bitsPerPixel} bpp)`);
    const pixels = Buffer.alloc(bytesPerLine * height);
    const start = headerSize + ncolors * kColorSize;
    let got = 0;
    while (got < pixels.length) {
      const n = readSync(fd, pixels, got, pixels.length - got, start + got);
      if (n === 0) throw new Error(`${file}: short pixel data`);
      got += n;
    }
    // Masks are 0xff0000, 0xff00, 0xff: in LSB-first order a pixel is B, G, R, pad.
    const [r, g, b] = byteOrder === 0 ? [2, 1, 0] : [1, 2, 3];
    return { width, height, bytesPerLine, pixels, offsets: { r, g, b } };
  } finally {
    closeSync(fd);
  }
}

/**
 * How many pixels of `rect` ({x, y, width, height} in screen pixels, the
 * whole screen when omitted) are `rgb`, each channel within `tolerance`.
 */
export function countColor(screen, rgb, rect = null, tolerance = 2) {
  const { pixels, bytesPerLine, offsets } = screen;
  const x0 = Math.max(0, Math.floor(rect?.x ?? 0));
  const y0 = Math.max(0, Math.floor(rect?.y ?? 0));
  const x1 = Math.min(screen.width, Math.ceil(rect ? rect.x + rect.width : screen.width));
  const y1 = Math.min(screen.height, Math.ceil(rect ? rect.y + rect.height : screen.height));
  const [r, g, b] = rgb;
  let n = 0;
  for (let y = y0; y < y1; y++)
    for (let at = y * bytesPerLine + x0 * 4, end = y * bytesPerLine + x1 * 4; at < end; at += 4)
      if (
        Math.abs(pixels[at + offsets.r] - r) <= tolerance &&
        Math.abs(pixels[at + offsets.g] - g) <= tolerance &&
        Math.abs(pixels[at + offsets.b] - b) <= tolerance
      )
        n++;
  return n;
}
