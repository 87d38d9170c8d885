// The hash write_file compares with the file on disk before it saves: 64-bit
// FNV-1a over the UTF-8 bytes, as 16 lowercase hexadecimal digits. Worked in
// two 32-bit halves, as doubles hold every intermediate exactly.
const kTwo32 = 4294967296;

export function contentHash(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let hi = 0xcbf29ce4;
  let lo = 0x84222325;
  for (let i = 0; i < bytes.length; i++) {
    lo = (lo ^ bytes[i]!) >>> 0;
    // h * (2^40 + 0x1b3), modulo 2^64.
    const low = lo * 0x1b3;
    const carry = Math.floor(low / kTwo32);
    hi = (hi * 0x1b3 + carry + ((lo << 8) >>> 0)) % kTwo32;
    lo = low % kTwo32;
  }
  return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
}
