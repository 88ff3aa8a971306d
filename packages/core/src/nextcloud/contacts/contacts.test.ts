// Cards to contacts, and the choice of the book, on answers only the cloud server gives.
import { describe, expect, it } from "vitest";
import { createNextcloudClient, type FetchFunction } from "../client";
import { contactFromCard, createNextcloudContactsService } from "./service";

function entry(...lines: string[]) {
  return { href: "/b/x.vcf", etag: '"1"', vcard: ["BEGIN:VCARD", ...lines, "END:VCARD"].join("\r\n"), lastModified: "2026-08-01T00:00:00.000Z" };
}

describe("cards to contacts", () => {
  it.each([
    { lines: ["FN:Durand"], first: "", last: "Durand", display: "Durand" },
    { lines: ["FN:Jean Paul Durand"], first: "Jean", last: "Paul Durand", display: "Jean Paul Durand" },
    { lines: ["N:Durand;Jean;;;"], first: "Jean", last: "Durand", display: "Jean Durand" },
    { lines: ["FN:Jean Durand", "N:;;;;"], first: "Jean", last: "Durand", display: "Jean Durand" },
    { lines: ["FN:Dupont", "N:Durand;;;;"], first: "", last: "Durand", display: "Dupont" },
    { lines: ["FN:Karim", "N:;Karim;;;"], first: "Karim", last: "", display: "Karim" },
    { lines: ["FN:Jean Durand", "N:Durand;;;;"], first: "Jean", last: "Durand", display: "Jean Durand" },
    { lines: ["FN:Boulangerie Moreau", "N:;;;;", "ORG:Boulangerie Moreau"], first: "", last: "", display: "Boulangerie Moreau" },
    // No name at all, as some phones export a business card: known by what it holds.
    { lines: ["FN:", "N:;;;;", "ORG:Menuiserie Lebrun;Atelier", "EMAIL:contact@lebrun.test"], first: "", last: "", display: "Menuiserie Lebrun" },
    { lines: ["FN: ", "EMAIL:contact@lebrun.test", "TEL:+33 4 78 00 00 00"], first: "", last: "", display: "contact@lebrun.test" },
    { lines: ["N:;;;;", "TEL;TYPE=cell:+33 6 12 34 56 78"], first: "", last: "", display: "+33 6 12 34 56 78" },
    { lines: ["FN:", "ADR;TYPE=work:;;12 rue des Forges;Lyon;;69002;France"], first: "", last: "", display: "12 rue des Forges, 69002 Lyon, France" },
  ])("names from $lines", ({ lines, first, last, display }) => {
    expect(contactFromCard(entry(...lines))).toMatchObject({ firstName: first, lastName: last, displayName: display });
  });

  it("dates a card by REV, else the file, never inventing one; keeps only the street or the extended address", () => {
    expect(contactFromCard(entry("FN:a", "REV:20260901T100000Z"))).toMatchObject({ createdAt: "2026-09-01T10:00:00.000Z", updatedAt: "2026-09-01T10:00:00.000Z" });
    expect(contactFromCard(entry("FN:a"))?.createdAt).toBe("2026-08-01T00:00:00.000Z");
    expect(contactFromCard({ ...entry("FN:a"), lastModified: null })?.updatedAt).toBe("");
    expect(contactFromCard(entry("FN:a", "ADR:;Bâtiment B;;Lyon;;69001;"))?.addresses).toEqual([{ label: "Autre", street: "Bâtiment B", postalCode: "69001", city: "Lyon", country: "" }]);
    expect(contactFromCard({ ...entry(), vcard: "pas une fiche" })).toBeUndefined();
  });
});

const ROOT = "/remote.php/dav/addressbooks/users/anne";

function books(...entries: [string, boolean][]): string {
  const responses = entries.map(
    ([id, writable]) =>
      `<d:response><d:href>${ROOT}/${id}/</d:href><d:propstat><d:prop><d:resourcetype><card:addressbook/></d:resourcetype>` +
      `<d:current-user-privilege-set><d:privilege>${writable ? "<d:write/>" : "<d:read/>"}</d:privilege></d:current-user-privilege-set></d:prop></d:propstat></d:response>`,
  );
  return `<d:multistatus xmlns:d="DAV:" xmlns:card="urn:ietf:params:xml:ns:carddav">${responses.join("")}</d:multistatus>`;
}

function over(discovery: string, addressBookId?: string) {
  const reports: string[] = [];
  const fetch: FetchFunction = async (url, init) => {
    if (init.method === "PROPFIND") return new Response(discovery, { status: 207 });
    reports.push(new URL(url).pathname);
    return new Response('<d:multistatus xmlns:d="DAV:"/>', { status: 207 });
  };
  const client = createNextcloudClient({ server: "https://cloud.example", username: "anne", authorization: "Basic x", fetch });
  return { service: createNextcloudContactsService(client, { addressBookId }), reports };
}

describe("the book of the service", () => {
  it.each([
    { name: "the book of the given id", discovery: books(["lecture", false], ["a", true], ["b", true]), id: "b", used: "b" },
    { name: "else the first writable one", discovery: books(["lecture", false], ["a", true]), id: "absent", used: "a" },
    { name: "else the first one", discovery: books(["lecture", false], ["autre", false]), id: undefined, used: "lecture" },
  ])("uses $name", async ({ discovery, id, used }) => {
    const { service, reports } = over(discovery, id);
    expect((await service.list({})).ok).toBe(true);
    expect(reports).toEqual([`${ROOT}/${used}/`]);
  });

  it("says so when the account has no book, and refuses writes in a read-only one", async () => {
    expect(await over(books()).service.list({})).toMatchObject({
      ok: false,
      error: { code: "not_found", message: "Aucun carnet d’adresses CardDAV sur ce compte", userMessage: "Aucun carnet d’adresses n’a été trouvé sur votre compte NorvelCloud." },
    });
    expect(await over(books(["lecture", false])).service.create({ firstName: "A", lastName: "B" })).toMatchObject({
      ok: false,
      error: { code: "forbidden", message: "Carnet en lecture seule : lecture", userMessage: "Le carnet « lecture » est en lecture seule." },
    });
  });
});
