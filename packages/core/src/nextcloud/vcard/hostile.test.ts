// Hostile address-book texts: the vCard reader and the contact conversion answer a value, never a throw.
import { describe, expect, it } from "vitest";
import { contactFromCard } from "../contacts/service";
import { mutations } from "../mutations.testkit";
import { parseVCards, readVCards } from "./read";
import { buildVCard } from "./write";

function card(...lines: string[]): string {
  return ["BEGIN:VCARD", ...lines, "END:VCARD"].join("\r\n");
}

function foldedInsideUtf8(): string {
  const bytes = new TextEncoder().encode(card("FN:Zoé"));
  const at = bytes.indexOf(0xc3) + 1;
  return new TextDecoder().decode(new Uint8Array([...bytes.slice(0, at), 0x0d, 0x0a, 0x20, ...bytes.slice(at)]));
}

const HOSTILE: readonly { readonly name: string; readonly text: string }[] = [
  { name: "empty", text: "" },
  { name: "binary garbage", text: String.fromCharCode(...Array.from({ length: 4096 }, (_, i) => (i * 104729) % 65536)) },
  { name: "NUL and lone surrogates", text: card("FN:a\u0000\uD800", "N:\uDFFF;;;;") },
  { name: "a fold inside a UTF-8 sequence", text: foldedInsideUtf8() },
  { name: "missing END", text: "BEGIN:VCARD\r\nFN:Sans fin\r\nEMAIL:a@b.fr" },
  { name: "nested BEGIN", text: "BEGIN:VCARD\r\nFN:A\r\nBEGIN:VCARD\r\nFN:B\r\nEND:VCARD\r\nEND:VCARD" },
  { name: "duplicate properties", text: card("FN:A", "FN:B", "N:X;Y", "N:Z;W", "UID:1", "UID:2", "REV:x", "REV:20260101T000000Z") },
  { name: "a huge photo line within the limits", text: card("FN:x", `PHOTO;ENCODING=b;TYPE=PNG:${"A".repeat(3_000_000)}`) },
  { name: "a line beyond the limits", text: card("FN:x", `NOTE:${"x".repeat(17 * 1024 * 1024)}`) },
  { name: "unterminated quotes", text: card('EMAIL;TYPE="work:a@b.fr', 'TEL;X="a:1', "FN:q") },
  { name: "a thousand separators", text: card(`N:${";".repeat(1000)}`, `ADR:${";\\".repeat(1000)}`, `CATEGORIES:${",".repeat(1000)}`) },
  { name: "escapes at the end", text: card("FN:a\\", "NOTE:\\", "N:\\;\\") },
  { name: "odd groups and names", text: card(".:x", "a.:y", "..FN:z", "item1.item2.EMAIL:a@b.fr", ":nothing") },
  { name: "hostile photo values", text: card("FN:p", "PHOTO:data:", "PHOTO;ENCODING=b:", "PHOTO;ENCODING=b;TYPE=:x", "PHOTO:data:image/", "PHOTO:DATA:IMAGE/PNG,x") },
  { name: "revisions out of range", text: card("FN:r", "REV:99999999T999999Z", "REV:+275760-09-13T00:00:00.001Z") },
  {
    name: "QUOTED-PRINTABLE soft breaks to the end, broken escapes and charsets",
    text: [
      "BEGIN:VCARD",
      "VERSION:2.1",
      "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=../../x:=C3=",
      ...Array.from({ length: 2000 }, () => "=FF=ZZ="),
      "FN;QUOTED-PRINTABLE;CHARSET=utf-16:=D8=00=",
      "END:VCARD",
    ].join("\r\n"),
  },
  { name: "many cards", text: Array.from({ length: 5000 }, (_, i) => card(`FN:Contact ${i}`, `EMAIL:c${i}@x.fr`)).join("\r\n") },
];

describe("hostile address-book texts", () => {
  it.each(HOSTILE)("$name gives a value, never a throw", ({ text }) => {
    expect(typeof readVCards(text).ok).toBe("boolean");
    for (const parsed of parseVCards(text)) {
      expect(parsed.revision === null || Number.isFinite(Date.parse(parsed.revision))).toBe(true);
      expect(parsed.photoUrl === null || /^(data:image\/|https?:\/\/)/i.test(parsed.photoUrl)).toBe(true);
    }
    const contact = contactFromCard({ href: "/book/x.vcf", etag: "", vcard: text, lastModified: null });
    if (contact) expect(typeof buildVCard({ ...contact, groups: contact.groups }, { preserveFrom: text })).toBe("string");
  });

  it("reads two thousand seeded mutations of a full card, and writes back what it read", () => {
    const seed = card(
      "VERSION:3.0",
      "UID:urn:uuid:1",
      "FN:Zoé Martin",
      "N:Martin;Zoé;;;",
      'item1.TEL;TYPE="work,voice":+33 1',
      "EMAIL;WORK:mailto:z@m.fr",
      "ADR;TYPE=home:;;1 rue\\; A;Lyon;;69001;France",
      "CATEGORIES:Clients,Favoris",
      "PHOTO;ENCODING=b;TYPE=PNG:iVBORw0KGgo=",
      "REV:20260901T101500+02:00",
    );
    for (const text of mutations(seed, 2000, 7)) {
      const contact = contactFromCard({ href: "/b/x.vcf", etag: "", vcard: text, lastModified: null });
      if (contact) expect(typeof buildVCard({ ...contact, favorite: !contact.favorite }, { preserveFrom: text })).toBe("string");
    }
  });

  it("refuses a line beyond the limits rather than holding it", () => {
    const read = readVCards(HOSTILE.find((h) => h.name === "a line beyond the limits")!.text);
    expect(!read.ok && read.error.details).toEqual({ category: "line_too_long" });
  });
});
