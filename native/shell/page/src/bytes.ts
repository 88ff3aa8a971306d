// Command arguments are JSON records: bytes travel as Base64.
export function toBase64(bytes: Uint8Array): string {
  let binary = "";
  // Cut so that no argument list of String.fromCharCode grows too long.
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(binary);
}
