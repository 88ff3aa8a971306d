// Folds cut inside a UTF-8 sequence, as a writer counting octets leaves them, read whole through
// the CalDAV and CardDAV requests: the bytes served as the cloud server serves them (it stores the
// object as sent; Radicale decodes what it is sent and cannot keep such bytes).
import { describe, expect, it } from "vitest";
import { fetchObject, queryEvents } from "./caldav/requests";
import { fetchAddressBookEntries, fetchCard } from "./carddav/requests";
import { createNextcloudClient } from "./client";
import { decodeFoldedUtf8 } from "./folded-utf8";
import { readEvents } from "./ical/events";
import { parseVCard } from "./vcard/read";

const bytes = (...parts: (string | number[])[]) =>
  new Uint8Array(parts.flatMap((part) => (typeof part === "string" ? [...new TextEncoder().encode(part)] : part)));
// "é" is C3 A9, "€" E2 82 AC, "😀" F0 9F 98 80.
const E_ACUTE = [0xc3, 0xa9];

describe("decodeFoldedUtf8", () => {
  it.each([
    ["CRLF and a blank inside é", bytes("SUMMARY:Caf", [0xc3], "\r\n ", [0xa9], " crème\r\n"), "SUMMARY:Café crème\r\n"],
    ["LF and a tab inside é", bytes("FN:Ren", [0xc3], "\n\t", [0xa9], "e\n"), "FN:Renée\n"],
    ["after the second octet of €", bytes("X:", [0xe2, 0x82], "\r\n ", [0xac], "\r\n"), "X:€\r\n"],
    ["after the first octet of an emoji", bytes("X:", [0xf0], "\r\n ", [0x9f, 0x98, 0x80], "\r\n"), "X:😀\r\n"],
    ["an escaped CR of an XML answer", bytes("<c>SUMMARY:R", [0xc3], "&#13;\n ", [0xa9], "union&#13;\n</c>"), "<c>SUMMARY:Réunion&#13;\n</c>"],
  ])("joins a character cut by a fold: %s", (_name, input, text) => {
    expect(decodeFoldedUtf8(input)).toBe(text);
  });

  it("leaves folds between characters to the line readers and a broken byte broken", () => {
    const between = bytes("SUMMARY:Caf", E_ACUTE, "\r\n ", E_ACUTE, "\r\n");
    expect(decodeFoldedUtf8(between)).toBe("SUMMARY:Café\r\n é\r\n");
    // A lead byte followed by a new line that is no fold, and one whose continuation never comes.
    expect(decodeFoldedUtf8(bytes("A:", [0xc3], "\r\nB:x\r\n"))).toBe("A:\uFFFD\r\nB:x\r\n");
    expect(decodeFoldedUtf8(bytes("A:", [0xc3], "\r\n x\r\n"))).toBe("A:\uFFFD\r\n x\r\n");
  });
});

function serving(answer: (method: string) => Uint8Array) {
  return createNextcloudClient({
    server: "https://cloud.norvelcloud.fr",
    username: "alice",
    authorization: "Basic eA==",
    fetch: async (_url, init) => new Response(answer(init.method ?? "GET").slice().buffer, { status: init.method === "REPORT" ? 207 : 200 }),
  });
}

// Folded at 75 octets by a writer that counts bytes: the cut falls inside "é".
const ICS = (fold: string) =>
  bytes(
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:u1\r\nDTSTART:20261012T070000Z\r\nDTEND:20261012T080000Z\r\n",
    "SUMMARY:Pr",
    [0xc3],
    fold,
    [0xa9],
    "sentation",
    "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
  );
const VCF = (fold: string) => bytes("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c1\r\nFN:Ren", [0xc3], fold, [0xa9], "e Martin\r\nN:Martin;Ren", E_ACUTE, "e;;;\r\nEND:VCARD\r\n");

/** A multistatus as the server writes it: its XML writer escapes each CR of the object. */
function multistatus(property: string, object: Uint8Array): Uint8Array {
  const escaped = [...object].flatMap((byte) => (byte === 0x0d ? [...new TextEncoder().encode("&#13;")] : [byte]));
  return bytes(
    '<?xml version="1.0"?>\n<d:multistatus xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav" xmlns:card="urn:ietf:params:xml:ns:carddav">',
    `<d:response><d:href>/remote.php/dav/x/o</d:href><d:propstat><d:prop><d:getetag>"1"</d:getetag><${property}>`,
    escaped,
    `</${property}></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>`,
  );
}

describe("objects folded inside a character", () => {
  it("reads the event whole from a GET and from a range report", async () => {
    const get = await fetchObject(serving(() => ICS("\r\n ")), "/remote.php/dav/calendars/alice/perso/u1.ics");
    expect(get.ok && readEvents(get.value.ics)[0]?.summary).toBe("Présentation");
    const report = await queryEvents(serving(() => multistatus("cal:calendar-data", ICS("\r\n "))), "/remote.php/dav/calendars/alice/perso/", "2026-10-01T00:00:00Z", "2026-11-01T00:00:00Z");
    expect(report.ok && readEvents(report.value[0]!.ics)[0]?.summary).toBe("Présentation");
  });

  it("reads the card whole from a GET and from the book's report", async () => {
    const get = await fetchCard(serving(() => VCF("\r\n ")), "/remote.php/dav/addressbooks/users/alice/contacts/c1.vcf");
    expect(get.ok && parseVCard(get.value.vcard)?.formattedName).toBe("Renée Martin");
    const report = await fetchAddressBookEntries(serving(() => multistatus("card:address-data", VCF("\n "))), "/remote.php/dav/addressbooks/users/alice/contacts/");
    expect(report.ok && parseVCard(report.value[0]!.vcard)?.formattedName).toBe("Renée Martin");
  });
});
