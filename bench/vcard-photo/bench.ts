// A card with a 512 KB JPEG, base64 folded at 75 octets with a blank as iOS writes it, read by our
// vCard reader (the card's fields and its photo address) and by ical.js, on the same text, in the
// same process, runs interleaved.
import ICAL from "ical.js";
import { parseVCard } from "../../packages/core/src/nextcloud/vcard/read";

const PAIRS = 7;
const PHOTO_BYTES = 512 * 1024;

function card(): string {
  const jpeg = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(PHOTO_BYTES, 0x5a)]).toString("base64");
  const photo = `PHOTO;ENCODING=b;TYPE=JPEG:${jpeg}`;
  const folded = [photo.slice(0, 75), ...(photo.slice(75).match(/.{1,74}/g) ?? []).map((piece) => ` ${piece}`)].join("\r\n");
  return ["BEGIN:VCARD", "VERSION:3.0", "PRODID:-//Apple Inc.//iPhone OS 18.1//EN", "N:Lefèvre;Inès;;;", "FN:Inès Lefèvre", "UID:photo-1", folded, "TEL;TYPE=CELL:+33 6 98 76 54 32", "END:VCARD", ""].join("\r\n");
}

function ours(text: string): number {
  return parseVCard(text)?.photoUrl?.length ?? 0;
}

function reference(text: string): number {
  const component = new ICAL.Component(ICAL.parse(text) as unknown[]);
  return String(component.getFirstPropertyValue("photo") ?? "").length;
}

function timed(run: () => number): number {
  const started = performance.now();
  run();
  return performance.now() - started;
}

function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

const text = card();
// Warm both up so that neither pays for the compiler in the measured runs.
if (ours(text) === 0 || reference(text) === 0) console.log("vcard-photo: warning: a reader found no photo");
const ratios: number[] = [];
const oursMs: number[] = [];
const referenceMs: number[] = [];
for (let pair = 0; pair < PAIRS; pair += 1) {
  const first = pair % 2 === 0;
  const a = first ? timed(() => ours(text)) : 0;
  const b = timed(() => reference(text));
  const c = first ? a : timed(() => ours(text));
  oursMs.push(c);
  referenceMs.push(b);
  ratios.push(c / b);
}
console.log(`vcard-photo: ${(text.length / 1024).toFixed(0)} KiB card, one folded photo line of ${Math.ceil(text.length / 75)} physical lines`);
console.log(
  `vcard-photo: ratio ${median(ratios).toFixed(2)} (goal <= 3.0) ours ${median(oursMs).toFixed(1)} ms, reference ${median(referenceMs).toFixed(1)} ms`,
);
