// CardDAV answers as the cloud server gives them: technical books, missing privilege sets, weak tags.
import { describe, expect, it } from "vitest";
import { cardHref, normalizeEtag, parseAddressBooks, parseCardEntries, parseHttpDate, parseXml, textOf } from "./requests";

const ROOT = "/remote.php/dav/addressbooks/users/anne";

function book(href: string, props: string): string {
  return `<d:response><d:href>${href}</d:href><d:propstat><d:prop>${props}</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>`;
}

const BOOK = "<d:resourcetype><d:collection/><card:addressbook/></d:resourcetype>";
const DISCOVERY = `<d:multistatus xmlns:d="DAV:" xmlns:card="urn:ietf:params:xml:ns:carddav" xmlns:cs="http://calendarserver.org/ns/">
${book(`${ROOT}/`, "<d:resourcetype><d:collection/></d:resourcetype>")}
${book(`https://cloud.example${ROOT}/contacts`, `<d:displayname> Contacts </d:displayname>${BOOK}<cs:getctag> 12 </cs:getctag>`)}
${book(`${ROOT}/z-app-generated--contactsinteraction--recent/`, `<d:displayname>Contacts récents</d:displayname>${BOOK}`)}
${book(`${ROOT}/technique/`, `<d:displayname>Z-App-Generated carnet</d:displayname>${BOOK}`)}
${book(`${ROOT}/partage_bob/`, `<d:displayname>Carnet de Bob</d:displayname>${BOOK}<d:current-user-privilege-set><d:privilege><d:read/></d:privilege></d:current-user-privilege-set>`)}
${book(`${ROOT}/equipe%20commerciale/`, `${BOOK}<d:current-user-privilege-set><d:privilege><d:write-content/></d:privilege></d:current-user-privilege-set>`)}
${book(`${ROOT}/agenda/`, "<d:resourcetype><d:collection/><cal:calendar xmlns:cal='urn:ietf:params:xml:ns:caldav'/></d:resourcetype>")}
</d:multistatus>`;

describe("address books", () => {
  it("keeps the books, without the root, technical books or other collections", () => {
    expect(parseAddressBooks(DISCOVERY, ROOT)).toEqual([
      { id: "contacts", href: `${ROOT}/contacts/`, displayName: "Contacts", readOnly: false, ctag: "12" },
      { id: "partage_bob", href: `${ROOT}/partage_bob/`, displayName: "Carnet de Bob", readOnly: true, ctag: null },
      { id: "equipe commerciale", href: `${ROOT}/equipe%20commerciale/`, displayName: "equipe commerciale", readOnly: false, ctag: null },
    ]);
  });

  it("reads cards with their weak-free tags, dates and text in document order", () => {
    const entries = parseCardEntries(`<d:multistatus xmlns:d="DAV:" xmlns:card="urn:ietf:params:xml:ns:carddav"><d:response>
      <d:href>${ROOT}/contacts/a.vcf</d:href><d:propstat><d:prop><d:getetag>W/"abc"</d:getetag>
      <d:getlastmodified>Tue, 01 Sep 2026 08:00:00 GMT</d:getlastmodified>
      <card:address-data>BEGIN:VCARD&#13;
FN:Jean&nbsp;<![CDATA[& Cie]]>&#13;
END:VCARD</card:address-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
      <d:response><d:href>${ROOT}/contacts/empty.vcf</d:href><d:propstat><d:prop><card:address-data/></d:prop></d:propstat></d:response>
      <d:response><d:href></d:href><d:propstat><d:prop><card:address-data>BEGIN:VCARD</card:address-data></d:prop></d:propstat></d:response>
    </d:multistatus>`);
    expect(entries).toEqual([
      { href: `${ROOT}/contacts/a.vcf`, etag: '"abc"', lastModified: "2026-09-01T08:00:00.000Z", vcard: "BEGIN:VCARD\r\nFN:Jean\u00A0& Cie\r\nEND:VCARD" },
    ]);
  });

  it("answers helpers' edge values", () => {
    expect(parseXml("")).toBeNull();
    expect(textOf(parseXml("top <a>1<b>2</b>3</a> tail"))).toBe("top 123 tail");
    expect([normalizeEtag(' W/"x" '), normalizeEtag(null), parseHttpDate("jamais"), parseHttpDate("")]).toEqual(['"x"', "", null, null]);
    expect(cardHref(`${ROOT}/contacts`, "a b/c")).toBe(`${ROOT}/contacts/a%20b%2Fc.vcf`);
  });
});
