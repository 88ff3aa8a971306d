// The XML reader, the multistatus unpacker, the path functions and the collection reading, on answers
// written as the cloud server gives them (what Radicale cannot answer: owners, enabled flags, subscriptions).
import { describe, expect, it } from "vitest";
import { hasDotSegment, hrefPath, isServiceCollection, lastSegment, parseMultistatus } from "./multistatus";
import { describeWriteConflict, normalizeColor, parseCalendarCollections, parseCalendarObjects } from "./requests";
import { descendants, escapeXml, parseXml, textOf } from "./xml";

describe("XML reader", () => {
  it.each([
    { name: "prefixes dropped, names lower-cased", xml: "<D:Multistatus xmlns:D='DAV:'><D:HREF>/a</D:HREF></D:Multistatus>", root: "multistatus", text: "/a" },
    { name: "entities decoded once", xml: "<a>&amp;lt; &LT; &#233;&#xE9; &nbsp; &#1114112;</a>", root: "a", text: "&lt; < éé &nbsp; &#1114112;" },
    { name: "CDATA raw, comments skipped", xml: "<a><!-- <b> --><![CDATA[<x>&amp;]]></a>", root: "a", text: "<x>&amp;" },
    { name: "declarations and instructions skipped", xml: '<?xml version="1.0"?><!DOCTYPE a><a>t</a>', root: "a", text: "t" },
    { name: "an orphan closing tag is ignored", xml: "<a>x</z>y</a>", root: "a", text: "xy" },
    { name: "an unterminated tag ends the reading", xml: "<a>x<b attr='1", root: "a", text: "x" },
    { name: "later top-level elements are ignored", xml: "junk<a>1</a><b>2</b>", root: "a", text: "1" },
  ])("$name", ({ xml, root, text }) => {
    const element = parseXml(xml);
    expect(element?.name).toBe(root);
    expect(textOf(element)).toBe(text);
  });

  it("closes what was opened inside an element with it", () => {
    const element = parseXml("<a><b><c>x</b>y</a>");
    expect(element?.text).toBe("y");
    expect(element?.children.map((b) => [b.name, b.children.map((c) => c.name)])).toEqual([["b", ["c"]]]);
  });

  it("reads attributes by local name, quoted either way, with a '>' inside a value", () => {
    const element = parseXml(`<cal:comp x:Name="VTODO" other='a>b' />`);
    expect(element?.attributes).toEqual({ name: "VTODO", other: "a>b" });
    expect(element?.children).toEqual([]);
  });

  it("answers null for a text without element, and never recurses on deep nesting", () => {
    expect(parseXml("only text")).toBeNull();
    const deep = `${"<a>".repeat(100_000)}x${"</a>".repeat(100_000)}`;
    expect(descendants(parseXml(deep), "a")).toHaveLength(100_000);
  });

  it("escapes the five characters", () => {
    expect(escapeXml(`Tom & "Jerry" <l'été>`)).toBe("Tom &amp; &quot;Jerry&quot; &lt;l&apos;été&gt;");
  });
});

describe("multistatus", () => {
  it("keeps only properties of a successful propstat; any 2xx counts", () => {
    const entries = parseMultistatus(`<d:multistatus xmlns:d="DAV:"><d:response><d:href> /cal/ </d:href>
      <d:propstat><d:prop><d:displayname>Agenda</d:displayname><d:displayname>second</d:displayname></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>
      <d:propstat><d:prop><x:calendar-color xmlns:x="http://apple.com/ns/ical/"/></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>
      <d:propstat><d:prop><cs:getctag xmlns:cs="http://calendarserver.org/ns/">7</cs:getctag></d:prop><d:status>HTTP/1.1 201 Created</d:status></d:propstat>
      </d:response><d:response><d:propstat/></d:response></d:multistatus>`);
    expect(entries).toHaveLength(1);
    expect(entries[0]!.href).toBe("/cal/");
    expect([...entries[0]!.props.keys()]).toEqual(["displayname", "getctag"]);
    expect(entries[0]!.props.get("displayname")?.text).toBe("Agenda");
  });

  it.each([
    ["https://cloud.example/remote.php/dav/calendars/anne/perso/", "/remote.php/dav/calendars/anne/perso/"],
    ["HTTP://cloud.example", "/"],
    ["https://cloud.example?x=1", "/"],
    ["  /remote.php/a%20b/  ", "/remote.php/a%20b/"],
  ])("hrefPath(%s) is %s", (href, path) => {
    expect(hrefPath(href)).toBe(path);
  });

  it.each([
    ["/cal/r%C3%A9union.ics", "réunion.ics"],
    ["/cal/perso/", "perso"],
    ["/cal/a.ics?export", "a.ics"],
    ["/cal/100%", "100%"],
  ])("lastSegment(%s) is %s", (path, segment) => {
    expect(lastSegment(path)).toBe(segment);
  });

  it("recognises service collections and dot segments", () => {
    expect(["/c/anne/inbox/", "/c/anne/Outbox", "/c/anne/trashbin/"].every(isServiceCollection)).toBe(true);
    expect(isServiceCollection("/c/anne/inboxes/")).toBe(false);
    expect(["/c/x/..", "/c/x/%2e", "/c/%2E%2E/y", "/c/../y?q"].every(hasDotSegment)).toBe(true);
    expect(["/c/x/..a", "/c/x/.ics", "/c/x/a.b"].some(hasDotSegment)).toBe(false);
  });
});

function collection(href: string, props: string): string {
  return `<d:response><d:href>${href}</d:href><d:propstat><d:prop>${props}</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>`;
}

const WRITE = "<d:current-user-privilege-set><d:privilege><d:read/></d:privilege><d:privilege><d:write/></d:privilege></d:current-user-privilege-set>";
const EVENTS = '<cal:supported-calendar-component-set><cal:comp name="VEVENT"/></cal:supported-calendar-component-set>';
const BOTH = '<cal:supported-calendar-component-set><cal:comp name="vevent"/><cal:comp name="VTODO"/></cal:supported-calendar-component-set>';
const CALENDAR = "<d:resourcetype><d:collection/><cal:calendar/></d:resourcetype>";
const ROOT = "https://cloud.example/remote.php/dav/calendars/anne";

// As the cloud server answers the discovery body: owner principals, enabled flags, subscriptions.
const CLOUD_DISCOVERY = `<?xml version="1.0"?>
<d:multistatus xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav" xmlns:cs="http://calendarserver.org/ns/" xmlns:oc="http://owncloud.org/ns" xmlns:x1="http://apple.com/ns/ical/">
${collection(`${ROOT}/`, "<d:resourcetype><d:collection/></d:resourcetype>")}
${collection(`${ROOT}/personal/`, `<d:displayname> Personnel </d:displayname>${CALENDAR}${BOTH}<x1:calendar-color>#ff8800cc</x1:calendar-color>${WRITE}<oc:owner-principal><d:href>principals/users/anne</d:href></oc:owner-principal><cs:getctag> 42 </cs:getctag>`)}
${collection(`${ROOT}/equipe_shared_by_bob/`, `<d:displayname>Équipe</d:displayname>${CALENDAR}${EVENTS}${WRITE}<oc:owner-principal>principals/users/bob</oc:owner-principal><x1:calendar-color>not a colour</x1:calendar-color>`)}
${collection(`${ROOT}/feries/`, `<d:resourcetype><d:collection/><cal:calendar/><cs:subscribed/></d:resourcetype>${EVENTS}${WRITE}`)}
${collection(`${ROOT}/cache/`, `${CALENDAR}${EVENTS}<oc:calendar-enabled>0</oc:calendar-enabled><x1:calendar-color>1F6F5C</x1:calendar-color>`)}
${collection(`${ROOT}/contact_birthdays/`, `<d:displayname>Anniversaires</d:displayname>${CALENDAR}${EVENTS}<d:current-user-privilege-set><d:privilege><d:read/></d:privilege></d:current-user-privilege-set>`)}
${collection(`${ROOT}/inbox/`, `${CALENDAR}${EVENTS}`)}
${collection(`${ROOT}/outbox/`, `${CALENDAR}${EVENTS}`)}
${collection(`${ROOT}/trashbin/`, `${CALENDAR}${EVENTS}`)}
${collection(`${ROOT}/taches/`, `${CALENDAR}<cal:supported-calendar-component-set><cal:comp name="VTODO"/></cal:supported-calendar-component-set>${WRITE}`)}
</d:multistatus>`;

describe("collection discovery answers", () => {
  const calendars = parseCalendarCollections(CLOUD_DISCOVERY, "anne", "VEVENT");

  it("keeps the calendars announcing VEVENT, never the home nor the service collections", () => {
    expect(calendars.map((c) => c.id)).toEqual(["personal", "equipe_shared_by_bob", "feries", "cache", "contact_birthdays"]);
    expect(parseCalendarCollections(CLOUD_DISCOVERY, "anne", "VTODO").map((c) => c.id)).toEqual(["personal", "taches"]);
  });

  it.each([
    { id: "personal", displayName: "Personnel", color: "#FF8800", writable: true, shared: false, subscribed: false, ownerId: "anne", enabled: true, ctag: "42" },
    { id: "equipe_shared_by_bob", displayName: "Équipe", color: null, writable: true, shared: true, subscribed: false, ownerId: "bob", enabled: true, ctag: null },
    { id: "feries", displayName: "feries", color: null, writable: false, shared: false, subscribed: true, ownerId: null, enabled: true, ctag: null },
    { id: "cache", displayName: "cache", color: "#1F6F5C", writable: false, shared: false, subscribed: false, ownerId: null, enabled: false, ctag: null },
    { id: "contact_birthdays", displayName: "Anniversaires", color: null, writable: false, shared: false, subscribed: false, ownerId: null, enabled: true, ctag: null },
  ])("reads $id", (expected) => {
    const found = calendars.find((c) => c.id === expected.id);
    expect(found).toMatchObject({ ...expected, path: `/remote.php/dav/calendars/anne/${expected.id}/` });
  });

  it("reads colours of six digits with an optional '#' and alpha", () => {
    expect([normalizeColor("#ff8800cc"), normalizeColor(" 00aa11 "), normalizeColor("#abc"), normalizeColor(undefined)]).toEqual([
      "#FF8800",
      "#00AA11",
      null,
      null,
    ]);
  });

  it("keeps report entries with calendar data", () => {
    const objects = parseCalendarObjects(`<d:multistatus xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav">
      <d:response><d:href>/cal/a%20b.ics</d:href><d:propstat><d:prop><d:getetag>"e1"</d:getetag><cal:calendar-data>BEGIN:VCALENDAR&#13;
END:VCALENDAR</cal:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
      <d:response><d:href>/cal/empty.ics</d:href><d:propstat><d:prop><cal:calendar-data>  </cal:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>
    </d:multistatus>`);
    expect(objects).toEqual([{ path: "/cal/a%20b.ics", name: "a b.ics", etag: '"e1"', ics: "BEGIN:VCALENDAR\r\nEND:VCALENDAR" }]);
  });
});

describe("write conflicts", () => {
  const conflict = { code: "conflict" as const, message: "412 sur PUT /x", userMessage: "Un élément portant ce nom existe déjà." };
  it("words a conflict by whether the write was conditional, and lets other errors through", () => {
    expect(describeWriteConflict(conflict, true)).toEqual({
      ...conflict,
      userMessage: "Cet événement a été modifié ailleurs entre-temps. Rechargez l’agenda avant de réessayer.",
    });
    expect(describeWriteConflict(conflict, false).userMessage).toBe("Un événement portant cet identifiant existe déjà sur le serveur.");
    const other = { code: "forbidden" as const, message: "403" };
    expect(describeWriteConflict(other, true)).toBe(other);
  });
});
