// CalDAV requests against a real Radicale on loopback.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startRadicale, type DavPeer } from "../../../../../tests/servers/dav/radicale";
import { createNextcloudClient, type NextcloudClient } from "../client";
import {
  createTaskListCollection,
  deleteObject,
  discoverCalendars,
  discoverTaskLists,
  fetchObject,
  moveObject,
  objectPath,
  putObject,
  queryEvents,
  queryTodos,
} from "./requests";

let peer: DavPeer;
let client: NextcloudClient;
let travail: string;
let perso: string;

function vevent(uid: string, start: string, end: string, summary = "Réunion d’équipe"): string {
  return [
    "BEGIN:VCALENDAR",
    "VERSION:2.0",
    "PRODID:-//tests//FR",
    "BEGIN:VEVENT",
    `UID:${uid}`,
    "DTSTAMP:20260901T080000Z",
    `DTSTART:${start}`,
    `DTEND:${end}`,
    `SUMMARY:${summary}`,
    "END:VEVENT",
    "END:VCALENDAR",
    "",
  ].join("\r\n");
}

const VTODO = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//tests//FR", "BEGIN:VTODO", "UID:t1", "SUMMARY:Acheter du pain", "END:VTODO", "END:VCALENDAR", ""].join(
  "\r\n",
);

beforeAll(async () => {
  peer = await startRadicale();
  client = createNextcloudClient(peer.config("alice"));
  travail = await peer.makeCalendar("alice", "travail", "Travail &amp; projets", ["VEVENT"]);
  perso = await peer.makeCalendar("alice", "perso", "Perso", ["VEVENT", "VTODO"]);
  await peer.makeCalendar("alice", "taches", "Tâches", ["VTODO"]);
  await peer.makeAddressBook("alice", "contacts", "Contacts");
});

afterAll(async () => {
  await peer?.stop();
});

describe("collection discovery", () => {
  it("keeps the collections announcing each component, a mixed one in both views", async () => {
    const calendars = await discoverCalendars(client);
    const lists = await discoverTaskLists(client);
    expect(calendars.ok && lists.ok).toBe(true);
    if (!calendars.ok || !lists.ok) return;
    expect(calendars.value.map((c) => [c.id, c.displayName, c.path]).sort()).toEqual([
      ["perso", "Perso", "/remote.php/dav/calendars/alice/perso/"],
      ["travail", "Travail & projets", "/remote.php/dav/calendars/alice/travail/"],
    ]);
    expect(lists.value.map((c) => c.id).sort()).toEqual(["perso", "taches"]);
    expect(calendars.value.every((c) => c.writable && !c.shared && !c.subscribed && c.enabled && c.ctag)).toBe(true);
  });

  it("creates a task list with its name, component and colour in one step", async () => {
    const created = await createTaskListCollection(client, "courses-1a2b3c4d", "Courses d’été", "#1f6f5c");
    expect(created).toEqual({ ok: true, value: "/remote.php/dav/calendars/alice/courses-1a2b3c4d/" });
    const lists = await discoverTaskLists(client);
    const list = lists.ok ? lists.value.find((l) => l.id === "courses-1a2b3c4d") : undefined;
    expect(list).toMatchObject({ displayName: "Courses d’été", color: "#1F6F5C", components: ["VTODO"] });
    const again = await createTaskListCollection(client, "courses-1a2b3c4d", "Courses", null);
    expect(again.ok).toBe(false);
  });
});

describe("objects with entity tags", () => {
  it("creates, reads, rewrites, refuses stale and duplicate writes, moves and deletes", async () => {
    const path = objectPath(travail, "réunion d’été.ics");
    expect(path).toBe("/remote.php/dav/calendars/alice/travail/r%C3%A9union%20d%E2%80%99%C3%A9t%C3%A9.ics");
    const created = await putObject(client, path, vevent("e1", "20260903T090000Z", "20260903T100000Z"));
    expect(created.ok && created.value).toBeTruthy();
    const first = await fetchObject(client, path);
    expect(first.ok).toBe(true);
    if (!first.ok || !created.ok) return;
    expect(first.value).toMatchObject({ name: "réunion d’été.ics", etag: created.value });
    expect(first.value.ics).toContain("SUMMARY:Réunion d’équipe");

    const duplicate = await putObject(client, path, vevent("e1", "20260903T090000Z", "20260903T100000Z"));
    expect(!duplicate.ok && duplicate.error).toMatchObject({
      code: "conflict",
      userMessage: "Un événement portant cet identifiant existe déjà sur le serveur.",
    });

    const updated = await putObject(client, path, vevent("e1", "20260903T090000Z", "20260903T110000Z"), first.value.etag);
    expect(updated.ok && updated.value !== first.value.etag).toBe(true);
    const stale = await putObject(client, path, vevent("e1", "20260903T090000Z", "20260903T120000Z"), first.value.etag);
    expect(!stale.ok && stale.error).toMatchObject({
      code: "conflict",
      userMessage: "Cet événement a été modifié ailleurs entre-temps. Rechargez l’agenda avant de réessayer.",
    });
    const staleDelete = await deleteObject(client, path, first.value.etag);
    expect(!staleDelete.ok && staleDelete.error.code).toBe("conflict");

    // Radicale 3.1.8 stores a MOVE under its Destination still percent-encoded: an ASCII name here.
    const destination = objectPath(perso, "reunion.ics");
    expect((await moveObject(client, path, destination, updated.ok ? updated.value : null)).ok).toBe(true);
    expect(await fetchObject(client, path)).toMatchObject({ ok: false, error: { code: "not_found" } });
    const moved = await fetchObject(client, destination);
    expect(moved.ok && moved.value.ics).toContain("DTEND:20260903T110000Z");

    const taken = objectPath(travail, "occupe.ics");
    await putObject(client, taken, vevent("e2", "20260904T090000Z", "20260904T100000Z"));
    const onto = await moveObject(client, destination, taken);
    expect(!onto.ok && onto.error.code).toBe("conflict");

    if (!moved.ok) return;
    expect((await deleteObject(client, destination, moved.value.etag)).ok).toBe(true);
    expect(await fetchObject(client, destination)).toMatchObject({ ok: false, error: { code: "not_found" } });
  });

  it("asks the server for the objects touching a range, and for every task", async () => {
    await putObject(client, objectPath(travail, "in.ics"), vevent("in", "20261005T090000Z", "20261005T100000Z", "Dedans"));
    await putObject(client, objectPath(travail, "out.ics"), vevent("out", "20261105T090000Z", "20261105T100000Z", "Dehors"));
    await putObject(client, objectPath(perso, "t1.ics"), VTODO);
    const events = await queryEvents(client, travail, "2026-10-01T00:00:00.000Z", "2026-10-31T00:00:00.000Z");
    expect(events.ok && events.value.map((o) => [o.name, Boolean(o.etag), o.ics.includes("SUMMARY:Dedans")])).toEqual([
      ["in.ics", true, true],
    ]);
    const todos = await queryTodos(client, perso);
    expect(todos.ok && todos.value.map((o) => o.name)).toEqual(["t1.ics"]);
  });

  it("refuses object names that would address the collection or its parent, before any request", async () => {
    for (const name of [".", ".."]) {
      const path = objectPath(travail, name);
      expect(await deleteObject(client, path)).toMatchObject({ ok: false, error: { code: "validation" } });
      expect(await putObject(client, path, VTODO)).toMatchObject({ ok: false, error: { code: "validation" } });
      expect(await fetchObject(client, `${travail}%2E%2E`)).toMatchObject({ ok: false, error: { code: "validation" } });
      expect(await moveObject(client, objectPath(travail, "in.ics"), path)).toMatchObject({ ok: false, error: { code: "validation" } });
    }
    const calendars = await discoverCalendars(client);
    expect(calendars.ok && calendars.value.map((c) => c.id).sort()).toEqual(["perso", "travail"]);
  });
});
