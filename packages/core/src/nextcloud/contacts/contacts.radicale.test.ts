// The contacts service against a real Radicale address book: the life of a card, other clients'
// lines kept, the card cache, conflicts and ids that would leave the book.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startRadicale, type DavPeer } from "../../../../../tests/servers/dav/radicale";
import type { ContactsService } from "../../ports/contacts";
import { createNextcloudClient, type FetchFunction } from "../client";
import { unfoldLines } from "../vcard/read";
import { createNextcloudContactsService } from "./service";

let peer: DavPeer;
let service: ContactsService;
let requests: string[] = [];
let clock = Date.parse("2026-09-01T08:00:00Z");
let uids = 0;
const BOOK = "/remote.php/dav/addressbooks/users/alice/contacts/";

const FROM_PHONE = [
  "BEGIN:VCARD",
  "VERSION:3.0",
  "UID:tel-1",
  "FN:Paul Durand",
  "N:Durand;Paul;;;",
  "ORG:Durand SARL;Comptabilité",
  "TEL;TYPE=CELL:+33 6 11 22 33 44",
  "EMAIL;TYPE=INTERNET:Paul.Durand@Example.fr",
  "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAA",
  "BDAY:1975-06-15",
  "CATEGORIES:Clients",
  "CATEGORIES:Golf",
  "X-PHONE-CLIENT:garde-moi",
  "END:VCARD",
  "",
].join("\r\n");

beforeAll(async () => {
  peer = await startRadicale();
  await peer.makeAddressBook("alice", "contacts", "Contacts");
  const counting: FetchFunction = (url, init) => {
    requests.push(`${init.method} ${new URL(url).pathname}`);
    return peer.fetch(url, init);
  };
  service = createNextcloudContactsService(createNextcloudClient({ ...peer.config("alice"), fetch: counting }), {
    now: () => new Date(clock),
    newUid: () => `c-${++uids}`,
  });
  const put = await peer.request("alice", "PUT", `${BOOK}tel-1.vcf`, FROM_PHONE, { "Content-Type": "text/vcard" });
  expect(put.status).toBe(201);
});

afterAll(async () => {
  await peer?.stop();
});

async function stored(path: string): Promise<string[]> {
  return unfoldLines(await (await peer.request("alice", "GET", path)).text());
}

describe("contacts service on Radicale", () => {
  it("creates, lists sorted and filtered, reads, updates and deletes", async () => {
    expect(await service.create({ firstName: " ", lastName: "" })).toMatchObject({
      ok: false,
      error: { code: "validation", message: "Contact sans nom", userMessage: "Renseignez au moins un prénom ou un nom." },
    });
    const created = await service.create({
      firstName: "Émilie",
      lastName: "Aubert",
      company: "Atelier Aubert",
      emails: [{ label: "Professionnel", address: "emilie@atelier.fr" }],
      phones: [{ label: "Mobile professionnel", number: "+33 7 00" }],
      groups: ["Fournisseurs"],
    });
    expect(created.ok && created.value).toMatchObject({ id: `${BOOK}c-1.vcf`, displayName: "Émilie Aubert", favorite: false, createdAt: "2026-09-01T08:00:00.000Z" });
    expect(await stored(`${BOOK}c-1.vcf`)).toEqual(expect.arrayContaining(["TEL;TYPE=CELL,WORK:+33 7 00", "EMAIL;TYPE=WORK:emilie@atelier.fr"]));
    await service.create({ firstName: "zoé", lastName: "aubert" });

    const all = await service.list({});
    expect(all.ok && all.value.items.map((c) => c.displayName)).toEqual(["Émilie Aubert", "zoé aubert", "Paul Durand"]);
    const found = await service.list({ search: "atelier emilie" });
    expect(found.ok && found.value.items.map((c) => c.lastName)).toEqual(["Aubert"]);
    const golfers = await service.list({ group: "Golf" });
    expect(golfers.ok && golfers.value.items.map((c) => c.firstName)).toEqual(["Paul"]);

    const updated = await service.update(`${BOOK}c-1.vcf`, { jobTitle: "Gérante", phones: [] });
    expect(updated.ok && [updated.value.jobTitle, updated.value.phones, updated.value.company]).toEqual(["Gérante", [], "Atelier Aubert"]);
    expect((await service.delete(`${BOOK}c-1.vcf`)).ok).toBe(true);
    expect(await service.get(`${BOOK}c-1.vcf`)).toMatchObject({ ok: false, error: { code: "not_found" } });
  });

  it("keeps the department, photo, birthday, other categories and lines of another client when starring", async () => {
    const id = `${BOOK}tel-1.vcf`;
    const before = await service.get(id);
    expect(before.ok && before.value).toMatchObject({ firstName: "Paul", groups: ["Clients", "Golf"], phones: [{ label: "Mobile" }], avatarUrl: "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAA" });
    expect((await service.setFavorite(id, true)).ok).toBe(true);
    const lines = await stored(id);
    expect(lines).toEqual(
      expect.arrayContaining([
        "ORG:Durand SARL;Comptabilité",
        "BDAY:1975-06-15",
        "X-PHONE-CLIENT:garde-moi",
        "CATEGORIES:Clients,Golf,Favoris",
      ]),
    );
    expect(lines.some((l) => l.startsWith("PHOTO") && l.endsWith(":/9j/4AAQSkZJRgABAQAA"))).toBe(true);
    const favourites = await service.list({ favoritesOnly: true });
    expect(favourites.ok && favourites.value.items.map((c) => c.id)).toEqual([id]);
    expect((await service.setFavorite(id, false)).ok).toBe(true);
    expect(await stored(id)).toContain("CATEGORIES:Clients,Golf");
    expect(await service.findByEmail("  paul.durand@EXAMPLE.fr ")).toMatchObject({ ok: true, value: { id } });
    expect(await service.findByEmail(" ")).toEqual({ ok: true, value: null });
  });

  it("lists and edits a card carrying a 512 KB photo as a phone folds it, the photo kept as read", async () => {
    // A JPEG's start followed by 512 KB, base64 folded at 75 octets with a blank, as iOS writes it.
    const jpeg = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(512 * 1024, 0x5a)]).toString("base64");
    const photo = `PHOTO;ENCODING=b;TYPE=JPEG:${jpeg}`;
    const folded = [photo.slice(0, 75), ...(photo.slice(75).match(/.{1,74}/g) ?? []).map((piece) => ` ${piece}`)].join("\r\n");
    const card = ["BEGIN:VCARD", "VERSION:3.0", "PRODID:-//Apple Inc.//iPhone OS 18.1//EN", "N:Lefèvre;Inès;;;", "FN:Inès Lefèvre", "UID:photo-1", folded, "item1.TEL;type=pref:+33 6 98 76 54 32", "item1.X-ABLabel:Bureau", "END:VCARD", ""].join("\r\n");
    const id = `${BOOK}photo-1.vcf`;
    expect((await peer.request("alice", "PUT", id, card, { "Content-Type": "text/vcard" })).status).toBe(201);
    clock += 60_000;
    const listed = await service.list({ search: "Inès" });
    const contact = listed.ok ? listed.value.items[0] : undefined;
    expect(contact?.avatarUrl).toBe(`data:image/jpeg;base64,${jpeg}`);
    const updated = await service.update(id, { jobTitle: "Architecte" });
    expect(updated.ok && updated.value.avatarUrl?.length).toBe(contact?.avatarUrl?.length);
    const lines = await stored(id);
    expect(lines).toContain("TITLE:Architecte");
    expect(lines.find((l) => l.startsWith("PHOTO"))?.replace(/^PHOTO;ENCODING=b;TYPE=JPEG:/i, "")).toBe(jpeg);
  });

  it("rewrites only the value of an edited phone or address, their parameters as read", async () => {
    // An iPhone's item with its own label beside TYPE=CELL, and a 4.0 card's preferred address.
    const phone = ["BEGIN:VCARD", "VERSION:3.0", "PRODID:-//Apple Inc.//iPhone OS 18.1//EN", "N:Roux;Denis;;;", "FN:Denis Roux", "UID:abl-1",
      "item1.TEL;type=CELL;type=VOICE;type=pref:+33 6 10 20 30 40", "item1.X-ABLabel:Perso", "TEL;type=WORK;type=VOICE:+33 1 40 00 00 00", "END:VCARD", ""].join("\r\n");
    const card4 = ["BEGIN:VCARD", "VERSION:4.0", "PRODID:ez-vcard 0.12.1", "UID:urn:uuid:5b1f0c2e-pref", "FN:Marc Petit", "N:Petit;Marc;;;",
      "ADR;TYPE=home;PREF=1;LABEL=\"1 rue Haute\\n69001 Lyon\":;;1 rue Haute;Lyon;;69001;France", "ADR;TYPE=work:;;9 quai Bas;Lyon;;69002;France", "END:VCARD", ""].join("\r\n");
    for (const [name, text] of [["abl-1.vcf", phone], ["pref-1.vcf", card4]] as const) {
      expect((await peer.request("alice", "PUT", `${BOOK}${name}`, text, { "Content-Type": "text/vcard" })).status).toBe(201);
    }
    const before = await stored(`${BOOK}abl-1.vcf`);
    const read = await service.get(`${BOOK}abl-1.vcf`);
    if (!read.ok) throw new Error("card not read");
    const phones = read.value.phones.map((p) => (p.number.startsWith("+33 6") ? { ...p, number: "+33 6 99 88 77 66" } : p));
    expect((await service.update(`${BOOK}abl-1.vcf`, { phones })).ok).toBe(true);
    const after = await stored(`${BOOK}abl-1.vcf`);
    const mobile = after.find((l) => l.includes("+33 6 99 88 77 66"))!;
    expect(mobile.slice(0, mobile.indexOf(":"))).toBe(before.find((l) => l.includes("+33 6 10 20 30 40"))!.slice(0, mobile.indexOf(":")));
    expect(mobile).not.toMatch(/PERSO/i);
    // The server writes property names in upper case.
    expect(after.map((l) => l.toLowerCase())).toContain("item1.x-ablabel:perso");

    const four = await service.get(`${BOOK}pref-1.vcf`);
    if (!four.ok) throw new Error("card not read");
    const addresses = four.value.addresses.map((a) => (a.street === "1 rue Haute" ? { ...a, street: "3 rue Haute" } : a));
    expect((await service.update(`${BOOK}pref-1.vcf`, { addresses })).ok).toBe(true);
    const home = (await stored(`${BOOK}pref-1.vcf`)).find((l) => l.includes("3 rue Haute"));
    expect(home).toMatch(/^ADR;.*PREF=1.*:;;3 rue Haute;Lyon;;69001;France$/);
    expect(home).toMatch(/TYPE=home/i);
  });

  it("lists from its cache for 30 s, and afresh after a write", async () => {
    await service.list({});
    requests = [];
    clock += 10_000;
    await service.list({});
    expect(requests).toEqual([]);
    await service.update(`${BOOK}tel-1.vcf`, { notes: "Rappeler" });
    requests = [];
    await service.list({});
    expect(requests.filter((r) => r.startsWith("REPORT"))).toHaveLength(1);
    requests = [];
    clock += 30_000;
    await service.list({});
    expect(requests.filter((r) => r.startsWith("REPORT"))).toHaveLength(1);
  });

  it("parses a book of 5,000 cards once while it is held, and again after a write", async () => {
    // Another user's book, so that the others' choice of book stays theirs.
    const path = "/remote.php/dav/addressbooks/users/bob/grand/";
    const cards = Array.from({ length: 5000 }, (_, i) =>
      ["BEGIN:VCARD", "VERSION:3.0", `UID:grand-${i}`, `FN:Personne ${i}`, `N:${i};Personne;;;`, `EMAIL:p${i}@example.fr`, "END:VCARD"].join("\r\n"),
    );
    // The whole book in one request, as Radicale takes it.
    const put = await peer.request("bob", "PUT", path, `${cards.join("\r\n")}\r\n`, { "Content-Type": "text/vcard" });
    expect(put.status).toBeLessThan(300);
    const big = createNextcloudContactsService(createNextcloudClient(peer.config("bob")), { addressBookId: "grand", now: () => new Date(clock) });
    const first = await big.list({ limit: 10 });
    const again = await big.list({ search: "p4999@example.fr" });
    expect(first.ok && again.ok).toBe(true);
    if (!first.ok || !again.ok) return;
    expect(first.value.total ?? 5000).toBe(5000);
    const all = await big.list({ limit: 100 });
    // The same people, not a new reading of the cards.
    expect(all.ok && all.value.items[0]).toBe(first.value.items[0]);
    expect(again.value.items.map((c) => c.displayName)).toEqual(["Personne 4999"]);
    expect(await big.findByEmail("p4999@example.fr")).toMatchObject({ ok: true, value: { id: again.value.items[0]!.id } });
    expect((await big.setFavorite(again.value.items[0]!.id, true)).ok).toBe(true);
    const after = await big.list({ favoritesOnly: true });
    expect(after.ok && after.value.items.map((c) => c.displayName)).toEqual(["Personne 4999"]);
  }, 240_000);

  it("refuses a stale write and a creation onto an existing card with the card's own words", async () => {
    const id = `${BOOK}tel-1.vcf`;
    await service.list({});
    // Another device changes the card after the list was shown.
    const current = await (await peer.request("alice", "GET", id)).text();
    await peer.request("alice", "PUT", id, current.replace("FN:Paul Durand", "FN:Paul D."), { "Content-Type": "text/vcard" });
    const message = "Cette fiche a été modifiée depuis son affichage. Rechargez le carnet avant de réessayer.";
    expect(await service.delete(id)).toMatchObject({ ok: false, error: { code: "conflict", userMessage: message } });
    const again = createNextcloudContactsService(createNextcloudClient(peer.config("alice")), { newUid: () => "tel-1" });
    expect(await again.create({ firstName: "Paul", lastName: "Bis" })).toMatchObject({ ok: false, error: { code: "conflict", userMessage: message } });
  });

  it.each([
    "/remote.php/dav/addressbooks/users/alice/autre/x.vcf",
    "/remote.php/dav/addressbooks/users/alice/contacts/",
    `${BOOK}..`,
    `${BOOK}%2E%2E`,
    `${BOOK}a/b.vcf`,
    `${BOOK}a%2Fb.vcf`,
    `${BOOK}x.vcf?export`,
    "/remote.php/dav/calendars/alice/x.ics",
  ])("answers %s as not found without any request for it", async (id) => {
    await service.list({});
    requests = [];
    for (const answer of [await service.get(id), await service.delete(id), await service.setFavorite(id, true), await service.update(id, { notes: "x" })]) {
      expect(answer).toMatchObject({ ok: false, error: { code: "not_found", message: `Fiche ${id} introuvable`, userMessage: "Cette fiche n’existe plus dans le carnet d’adresses." } });
    }
    expect(requests).toEqual([]);
  });
});
