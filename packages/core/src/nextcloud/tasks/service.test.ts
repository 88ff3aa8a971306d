// The task service on what the test server refuses to hold: files with several tasks (legacy data
// from other clients), shared read-only lists, broken parent links. A small store answers as the
// cloud server does, entity tags included.
import { describe, expect, it } from "vitest";
import { createNextcloudClient, type FetchFunction } from "../client";
import { unfoldLines } from "../ical/lines";
import { createNextcloudTasksService } from "./service";

const ROOT = "/remote.php/dav/calendars/anne";
const TODOS = '<cal:supported-calendar-component-set><cal:comp name="VTODO"/></cal:supported-calendar-component-set>';

function list(id: string, name: string, writable: boolean): string {
  const privileges = writable ? "<d:current-user-privilege-set><d:privilege><d:write/></d:privilege></d:current-user-privilege-set>" : "";
  return `<d:response><d:href>${ROOT}/${id}/</d:href><d:propstat><d:prop><d:displayname>${name}</d:displayname><d:resourcetype><cal:calendar/></d:resourcetype>${TODOS}${privileges}</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>`;
}

const DISCOVERY = `<d:multistatus xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav">${list("perso", "Perso", true)}${list("equipe", "Équipe", false)}${list("casse", "Cassée", true)}</d:multistatus>`;

function todos(...blocks: string[][]): string {
  return ["BEGIN:VCALENDAR", "VERSION:2.0", ...blocks.flatMap((b) => ["BEGIN:VTODO", ...b, "END:VTODO"]), "END:VCALENDAR", ""].join("\r\n");
}

/** Files by path with their tags; PUT and DELETE honour If-Match and If-None-Match. */
function store(files: Record<string, string>) {
  const objects = new Map(Object.entries(files).map(([path, text], i) => [path, { text, etag: `"${i}"` }]));
  let version = 100;
  const writes: string[] = [];
  const fetch: FetchFunction = async (url, init) => {
    const path = decodeURIComponent(new URL(url).pathname);
    const headers = new Headers(init.headers);
    const current = objects.get(path);
    switch (init.method) {
      case "PROPFIND":
        return new Response(DISCOVERY, { status: 207 });
      case "REPORT": {
        if (path.includes("/casse/")) return new Response("", { status: 500 });
        const entries = [...objects].filter(([p]) => p.startsWith(path));
        const body = entries
          .map(([p, o]) => `<d:response><d:href>${encodeURI(p)}</d:href><d:propstat><d:prop><d:getetag>${o.etag}</d:getetag><cal:calendar-data>${o.text}</cal:calendar-data></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>`)
          .join("");
        return new Response(`<d:multistatus xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav">${body}</d:multistatus>`, { status: 207 });
      }
      case "GET":
        return current ? new Response(current.text, { status: 200, headers: { etag: current.etag } }) : new Response("", { status: 404 });
      case "PUT": {
        const match = headers.get("if-match");
        if ((match && current?.etag !== match) || (headers.get("if-none-match") === "*" && current)) return new Response("", { status: 412 });
        const etag = `"${++version}"`;
        objects.set(path, { text: String(init.body), etag });
        writes.push(`PUT ${path}`);
        return new Response(null, { status: current ? 204 : 201, headers: { etag } });
      }
      case "DELETE":
        if (headers.get("if-match") && current?.etag !== headers.get("if-match")) return new Response("", { status: 412 });
        objects.delete(path);
        writes.push(`DELETE ${path}`);
        return new Response(null, { status: 204 });
    }
    return new Response("", { status: 405 });
  };
  const service = createNextcloudTasksService(
    createNextcloudClient({ server: "https://cloud.example", username: "anne", authorization: "Basic x", fetch }),
    { timeZone: "Europe/Paris", now: () => new Date("2026-09-01T08:00:00Z") },
  );
  return { service, objects, writes };
}

const TWO = `${ROOT}/perso/deux.ics`;

describe("a file holding two tasks", () => {
  const files = () => ({
    [TWO]: todos(["UID:a", "SUMMARY:Première", "X-KEEP:a"], ["UID:b", "SUMMARY:Seconde", "X-KEEP:b"]),
    [`${ROOT}/equipe/e.ics`]: todos(["UID:e", "SUMMARY:Partagée"]),
  });

  it("gives two tasks with distinct ids, an old id naming the first", async () => {
    const { service } = store(files());
    const listed = await service.listTasks({ listId: "perso" });
    expect(listed.ok && listed.value.items.map((t) => [t.id, t.title])).toEqual([
      ["perso/deux.ics::a", "Première"],
      ["perso/deux.ics::b", "Seconde"],
    ]);
    expect(await service.getTask("perso/deux.ics")).toMatchObject({ ok: true, value: { id: "perso/deux.ics::a" } });
    expect(await service.getTask("perso/deux.ics::%")).toMatchObject({ ok: false, error: { code: "not_found" } });
  });

  it("ticking the second rewrites the file with both; deleting the first leaves the second alone", async () => {
    const { service, objects, writes } = store(files());
    expect((await service.setStatus("perso/deux.ics::b", "done")).ok).toBe(true);
    let lines = unfoldLines(objects.get(TWO)!.text);
    expect(lines.filter((l) => /^(UID|STATUS|X-KEEP)/.test(l))).toEqual(["UID:b", "STATUS:COMPLETED", "X-KEEP:b", "UID:a", "STATUS:NEEDS-ACTION", "X-KEEP:a"]);
    expect((await service.deleteTask("perso/deux.ics::a")).ok).toBe(true);
    lines = unfoldLines(objects.get(TWO)!.text);
    expect(lines.filter((l) => l.startsWith("UID"))).toEqual(["UID:b"]);
    expect((await service.deleteTask("perso/deux.ics::b")).ok).toBe(true);
    expect(objects.has(TWO)).toBe(false);
    expect(writes).toEqual([`PUT ${TWO}`, `PUT ${TWO}`, `DELETE ${TWO}`]);
  });

  it("refuses every write in a list shared read-only, naming it", async () => {
    const { service, writes } = store(files());
    for (const answer of [await service.setStatus("equipe/e.ics::e", "done"), await service.createTask({ listId: "equipe", title: "x" }), await service.deleteTask("equipe/e.ics::e")]) {
      expect(answer).toMatchObject({ ok: false, error: { code: "forbidden", message: "Liste Équipe en lecture seule", userMessage: "La liste « Équipe » vous est partagée en lecture seule." } });
    }
    expect(writes).toEqual([]);
  });
});

describe("parents and listings", () => {
  const { service } = store({
    [`${ROOT}/perso/1.ics`]: todos(["UID:boucle-a", "SUMMARY:A", "RELATED-TO:boucle-b"]),
    [`${ROOT}/perso/2.ics`]: todos(["UID:boucle-b", "SUMMARY:B", "RELATED-TO;RELTYPE=PARENT:boucle-a"]),
    [`${ROOT}/perso/3.ics`]: todos(["UID:orpheline", "SUMMARY:Orpheline", "RELATED-TO:e"]),
    [`${ROOT}/perso/4.ics`]: todos(["UID:soi", "SUMMARY:Soi", "RELATED-TO:soi", "STATUS:COMPLETED", "DUE:20260901T080000Z"]),
    [`${ROOT}/perso/5.ics`]: todos(["UID:p", "SUMMARY:Parent", "PRIORITY:1", "DUE:20260910T080000Z"]),
    [`${ROOT}/perso/6.ics`]: todos(["UID:c", "SUMMARY:Enfant", "RELATED-TO:p", "DESCRIPTION:Le Rapport"]),
    [`${ROOT}/equipe/e.ics`]: todos(["UID:e", "SUMMARY:Partagée", "PRIORITY:5"]),
  });

  it("shows looping, orphan and self parents as roots, and a real sub-task inside its parent", async () => {
    const listed = await service.listTasks({ listId: "perso" });
    expect(listed.ok && listed.value.items.map((t) => [t.title, t.parentId, t.subtaskIds])).toEqual([
      ["Parent", null, ["perso/6.ics::c"]],
      ["A", null, []],
      ["B", null, []],
      ["Orpheline", null, []],
      ["Soi", null, []],
    ]);
  });

  it("filters, sorts open tasks first and pages by offset, skipping a list that fails", async () => {
    const all = await service.listTasks({ limit: 2 });
    expect(all.ok && [all.value.items.map((t) => t.title), all.value.nextCursor, all.value.total]).toEqual([["Parent", "Partagée"], "2", 6]);
    const next = await service.listTasks({ limit: 2, cursor: all.ok ? all.value.nextCursor : null });
    expect(next.ok && next.value.items.map((t) => t.title)).toEqual(["A", "B"]);
    const last = await service.listTasks({ limit: 2, cursor: "4" });
    expect(last.ok && [last.value.items.map((t) => t.title), last.value.nextCursor]).toEqual([["Orpheline", "Soi"], null]);
    const open = await service.listTasks({ status: "open", priority: "urgent" });
    expect(open.ok && open.value.items.map((t) => t.title)).toEqual(["Parent"]);
    const due = await service.listTasks({ dueBefore: "2026-09-10T08:00:00Z" });
    expect(due.ok && due.value.items.map((t) => t.title)).toEqual(["Soi"]);
    const search = await service.listTasks({ search: "rapport" });
    expect(search.ok && search.value.items.map((t) => t.title)).toEqual(["Enfant"]);
  });
});
