// The calendar service on what only the cloud server answers (owners, subscriptions, birthdays,
// read-only calendars), from a small answering function; and its refusals before any request.
import { describe, expect, it } from "vitest";
import { createNextcloudClient, type FetchFunction } from "../client";
import { createNextcloudCalendarService } from "./service";

const ROOT = "/remote.php/dav/calendars/anne";
const EVENTS = '<cal:supported-calendar-component-set><cal:comp name="VEVENT"/></cal:supported-calendar-component-set>';
const WRITE = "<d:current-user-privilege-set><d:privilege><d:write/></d:privilege></d:current-user-privilege-set>";

function response(href: string, props: string): string {
  return `<d:response><d:href>${href}</d:href><d:propstat><d:prop>${props}</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>`;
}

const DISCOVERY = `<d:multistatus xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav" xmlns:cs="http://calendarserver.org/ns/" xmlns:oc="http://owncloud.org/ns" xmlns:x1="http://apple.com/ns/ical/">
${response(`${ROOT}/personal/`, `<d:displayname>Personnel</d:displayname><d:resourcetype><cal:calendar/></d:resourcetype>${EVENTS}${WRITE}<x1:calendar-color>#112233</x1:calendar-color><oc:owner-principal>principals/users/anne</oc:owner-principal>`)}
${response(`${ROOT}/equipe_shared_by_bob/`, `<d:displayname>Équipe</d:displayname><d:resourcetype><cal:calendar/></d:resourcetype>${EVENTS}<oc:owner-principal>principals/users/bob</oc:owner-principal>`)}
${response(`${ROOT}/feries/`, `<d:displayname>Jours fériés</d:displayname><d:resourcetype><cal:calendar/><cs:subscribed/></d:resourcetype>${EVENTS}${WRITE}<oc:calendar-enabled>0</oc:calendar-enabled>`)}
${response(`${ROOT}/contact_birthdays/`, `<d:displayname>Anniversaires</d:displayname><d:resourcetype><cal:calendar/></d:resourcetype>${EVENTS}`)}
</d:multistatus>`;

const BIRTHDAY = `<d:multistatus xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav">${response(
  `${ROOT}/contact_birthdays/b.ics`,
  "<d:getetag>\"1\"</d:getetag><cal:calendar-data>BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:b\nDTSTART:20260907T000000Z\nDTEND:20260908T000000Z\nEND:VEVENT\nEND:VCALENDAR</cal:calendar-data>",
)}</d:multistatus>`;

interface Served {
  readonly calls: string[];
  readonly fetch: FetchFunction;
}

function serve(answer: (method: string, path: string) => Response | undefined = () => undefined): Served {
  const calls: string[] = [];
  const fetch: FetchFunction = async (url, init) => {
    const path = decodeURIComponent(new URL(url).pathname);
    const method = init.method ?? "GET";
    calls.push(`${method} ${path}`);
    const given = answer(method, path);
    if (given) return given;
    if (method === "PROPFIND") return new Response(DISCOVERY, { status: 207 });
    if (method === "REPORT" && path.includes("contact_birthdays")) return new Response(BIRTHDAY, { status: 207 });
    if (method === "REPORT") return new Response('<d:multistatus xmlns:d="DAV:"/>', { status: 207 });
    return new Response("", { status: 404 });
  };
  return { calls, fetch };
}

function serviceOver(served: Served) {
  const client = createNextcloudClient({ server: "https://cloud.example", username: "anne", authorization: "Basic x", fetch: served.fetch });
  return createNextcloudCalendarService(client, { timeZone: "Europe/Paris", now: () => new Date("2026-09-01T08:00:00Z") });
}

describe("calendars of the cloud server", () => {
  it("maps owners, subscriptions, birthdays and hidden calendars", async () => {
    const calendars = await serviceOver(serve()).listCalendars();
    expect(calendars.ok && calendars.value.map(({ id, kind, ownerId, writable, visible }) => ({ id, kind, ownerId, writable, visible }))).toEqual([
      { id: "personal", kind: "personal", ownerId: "anne", writable: true, visible: true },
      { id: "equipe_shared_by_bob", kind: "shared", ownerId: "bob", writable: false, visible: true },
      { id: "feries", kind: "subscribed", ownerId: "anne", writable: false, visible: false },
      { id: "contact_birthdays", kind: "birthdays", ownerId: "anne", writable: false, visible: true },
    ]);
    expect(calendars.ok && calendars.value[0]!.color).toBe("#112233");
  });

  it("refuses to write in a read-only calendar, naming it", async () => {
    const created = await serviceOver(serve()).createEvent({ calendarId: "equipe_shared_by_bob", title: "x", start: "2026-09-02T08:00:00Z", end: "2026-09-02T09:00:00Z" });
    expect(!created.ok && created.error).toMatchObject({ code: "forbidden", message: "Agenda equipe_shared_by_bob en lecture seule", userMessage: "L’agenda « Équipe » est en lecture seule." });
  });

  it("rediscovers once for an unknown calendar before saying it is missing", async () => {
    const served = serve();
    const service = serviceOver(served);
    await service.listCalendars();
    const created = await service.createEvent({ calendarId: "disparu", title: "x", start: "2026-09-02T08:00:00Z", end: "2026-09-02T09:00:00Z" });
    expect(!created.ok && created.error).toMatchObject({ code: "not_found", message: "Agenda disparu introuvable", userMessage: "Cet agenda n’existe pas sur le serveur." });
    expect(served.calls.filter((c) => c.startsWith("PROPFIND"))).toHaveLength(2);
  });

  it("checks inputs before any write", async () => {
    const service = serviceOver(serve());
    const backwards = await service.createEvent({ calendarId: "personal", title: "x", start: "2026-09-02T09:00:00Z", end: "2026-09-02T09:00:00Z" });
    expect(!backwards.ok && backwards.error).toMatchObject({ code: "validation", message: "Fin antérieure au début", userMessage: "La fin de l’événement doit suivre son début." });
    expect(await service.listEvents({ from: "hier", to: "2026-09-02T09:00:00Z" })).toMatchObject({
      ok: false,
      error: { code: "validation", message: "Plage de dates invalide", userMessage: "La période demandée est invalide." },
    });
    expect(await service.findFreeSlots({ from: "2026-09-02T00:00:00Z", to: "2026-09-01T00:00:00Z", durationMinutes: 30 })).toMatchObject({
      ok: false,
      error: { message: "Plage de recherche invalide", userMessage: "La période de recherche est invalide." },
    });
    expect(await service.findFreeSlots({ from: "2026-09-01T00:00:00Z", to: "2026-09-02T00:00:00Z", durationMinutes: 0 })).toMatchObject({
      ok: false,
      error: { message: "Durée invalide", userMessage: "La durée du rendez-vous doit être positive." },
    });
  });

  it.each(["sans-barre", "/personal", "personal/", "personal/..", "personal/.", "inconnu/x.ics"])(
    "answers the event id %j as missing without reading any object",
    async (id) => {
      const served = serve();
      const answer = await serviceOver(served).deleteEvent(id);
      expect(!answer.ok && answer.error).toMatchObject({ code: "not_found", message: `Événement ${id} introuvable`, userMessage: "Cet événement n’existe plus dans l’agenda." });
      expect(served.calls.filter((c) => !c.startsWith("PROPFIND"))).toEqual([]);
    },
  );

  it("lets a server failure through instead of calling the event missing", async () => {
    const answer = await serviceOver(serve(() => new Response("", { status: 503 }))).getEvent("personal/x.ics");
    expect(!answer.ok && answer.error.code).toBe("upstream_unavailable");
  });

  it("fails the whole listing when one calendar fails, and leaves birthdays out of free slots", async () => {
    const failing = serve((method, path) => (method === "REPORT" && path.includes("feries") ? new Response("", { status: 500 }) : undefined));
    expect((await serviceOver(failing).listEvents({ from: "2026-09-01T00:00:00Z", to: "2026-09-30T00:00:00Z" })).ok).toBe(false);
    const served = serve();
    const service = serviceOver(served);
    const listed = await service.listEvents({ from: "2026-09-07T00:00:00Z", to: "2026-09-08T00:00:00Z" });
    expect(listed.ok && listed.value.map((e) => e.id)).toEqual(["contact_birthdays/b.ics"]);
    served.calls.length = 0;
    const slots = await service.findFreeSlots({ from: "2026-09-06T22:00:00Z", to: "2026-09-07T22:00:00Z", durationMinutes: 60 });
    expect(slots.ok && slots.value).toHaveLength(10);
    expect(served.calls.some((c) => c.includes("contact_birthdays"))).toBe(false);
  });
});
