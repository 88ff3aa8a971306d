// The task service against a real Radicale: lists, tasks and sub-tasks, status changes, conflicts,
// and a task written by another client that keeps what we do not model after we tick it.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startRadicale, type DavPeer } from "../../../../../tests/servers/dav/radicale";
import type { TasksService } from "../../ports/tasks";
import { createNextcloudClient } from "../client";
import { unfoldLines } from "../ical/lines";
import { createNextcloudTasksService } from "./service";

let peer: DavPeer;
let service: TasksService;
let uids = 0;
let clock = Date.parse("2026-09-01T08:00:00Z");

beforeAll(async () => {
  peer = await startRadicale();
  await peer.makeCalendar("alice", "agenda", "Agenda", ["VEVENT"]);
  service = createNextcloudTasksService(createNextcloudClient(peer.config("alice")), {
    timeZone: "Europe/Paris",
    now: () => new Date((clock += 1000)),
    newUid: () => `00000000-0000-4000-8000-${String(++uids).padStart(12, "0")}`,
  });
});

afterAll(async () => {
  await peer?.stop();
});

const OTHER_CLIENT = [
  "BEGIN:VCALENDAR",
  "VERSION:2.0",
  "PRODID:-//Autre client//FR",
  "BEGIN:VTODO",
  "UID:autre-1",
  "DTSTAMP:20260820T080000Z",
  "CREATED:20260820T080000Z",
  "SUMMARY:Rapport trimestriel",
  "PRIORITY:2",
  "DTSTART:20260825T080000Z",
  "DUE:20260830T160000Z",
  "CATEGORIES:Finance,Trimestre",
  "CLASS:PRIVATE",
  "URL:https://intranet.example/rapport",
  "X-APPLE-SORT-ORDER:7",
  "X-AUTRE-CLIENT;X-P=a:valeur",
  "BEGIN:VALARM",
  "ACTION:AUDIO",
  "TRIGGER:-PT30M",
  "X-WR-ALARMUID:abc",
  "END:VALARM",
  "END:VTODO",
  "END:VCALENDAR",
  "",
].join("\r\n");

describe("task service on Radicale", () => {
  let listId = "";

  it("creates a list with an ASCII address and shows it with no open task", async () => {
    const created = await service.createList("  Chantiers été ", "#2e5aac");
    expect(created).toEqual({ ok: true, value: { id: "chantiers-ete-00000000", name: "Chantiers été", color: "#2E5AAC", shared: false, taskCount: 0 } });
    listId = created.ok ? created.value.id : "";
    const lists = await service.listLists();
    expect(lists.ok && lists.value.map((l) => l.id)).toEqual([listId]);
    expect(await service.createList("  ")).toMatchObject({ ok: false, error: { code: "validation", userMessage: "Une liste de tâches a besoin d’un nom." } });
  });

  it("creates tasks and sub-tasks, lists roots, searches sub-tasks, ticks and unticks", async () => {
    const parent = await service.createTask({ listId, title: " Préparer le chantier ", priority: "high", dueAt: "2026-09-20T08:00:00Z" });
    expect(parent.ok && parent.value).toMatchObject({ title: "Préparer le chantier", status: "todo", priority: "high", dueAt: "2026-09-20T08:00:00.000Z", parentId: null });
    if (!parent.ok) return;
    const child = await service.createTask({ listId, parentId: parent.value.id, title: "Commander", notes: "Le rapport du géomètre", origin: { kind: "email", refId: "m1", label: "" } });
    expect(child.ok && child.value).toMatchObject({ parentId: parent.value.id, notes: "Le rapport du géomètre", origin: { kind: "email", refId: "m1" } });
    await service.createTask({ listId, title: "Sans date" });

    const roots = await service.listTasks({ listId });
    expect(roots.ok && roots.value.items.map((t) => t.title)).toEqual(["Préparer le chantier", "Sans date"]);
    expect(roots.ok && roots.value.items[0]!.subtaskIds).toEqual([child.ok ? child.value.id : ""]);
    const found = await service.listTasks({ search: "rapport" });
    expect(found.ok && found.value.items.map((t) => t.title)).toEqual(["Commander"]);

    const done = await service.setStatus(parent.value.id, "done");
    expect(done.ok && [done.value.status, done.value.completedAt]).toEqual(["done", expect.any(String)]);
    const completedAt = done.ok ? done.value.completedAt : null;
    const again = await service.setStatus(parent.value.id, "done");
    expect(again.ok && again.value.completedAt).toBe(completedAt);
    const path = `/remote.php/dav/calendars/alice/${listId}/${parent.value.id.split("/")[1]!.split("::")[0]}`;
    expect(unfoldLines(await (await peer.request("alice", "GET", path)).text())).toEqual(expect.arrayContaining(["STATUS:COMPLETED", "PERCENT-COMPLETE:100", "SEQUENCE:2"]));
    const reopened = await service.setStatus(parent.value.id, "todo");
    expect(reopened.ok && [reopened.value.status, reopened.value.completedAt]).toEqual(["todo", null]);
    const lines = unfoldLines(await (await peer.request("alice", "GET", path)).text());
    expect(lines).toContain("PERCENT-COMPLETE:0");
    expect(lines.some((l) => l.startsWith("COMPLETED"))).toBe(false);

    const lists = await service.listLists();
    expect(lists.ok && lists.value[0]!.taskCount).toBe(2);
  });

  it("updates and deletes, refuses a parent from another list and a stale write", async () => {
    const task = await service.createTask({ listId, title: "À renommer", priority: "low" });
    if (!task.ok) throw new Error("create");
    const renamed = await service.updateTask(task.value.id, { title: "Renommée", priority: "urgent", dueAt: null });
    expect(renamed.ok && [renamed.value.title, renamed.value.priority, renamed.value.dueAt]).toEqual(["Renommée", "urgent", null]);
    expect(await service.updateTask(task.value.id, { title: "  " })).toMatchObject({ ok: false, error: { message: "Titre vide", userMessage: "Une tâche a besoin d’un intitulé." } });
    expect(await service.createTask({ listId, title: "x", parentId: "agenda/autre.ics::u" })).toMatchObject({
      ok: false,
      error: { code: "validation", userMessage: "Une sous-tâche doit être rangée dans la même liste que sa tâche parente." },
    });
    expect(await service.createTask({ listId, title: "x", parentId: `${listId}/absent.ics::u` })).toMatchObject({
      ok: false,
      error: { code: "not_found", userMessage: "La tâche parente n’existe plus." },
    });

    const path = `/remote.php/dav/calendars/alice/${listId}/${task.value.id.split("/")[1]!.split("::")[0]}`;
    const current = await (await peer.request("alice", "GET", path)).text();
    // Another device rewrites the file between the page's read and its write.
    const interfering = createNextcloudTasksService(
      createNextcloudClient({
        ...peer.config("alice"),
        fetch: async (url, init) => {
          if (init.method === "PUT") await peer.request("alice", "PUT", path, current.replace("SUMMARY:Renommée", "SUMMARY:Ailleurs"), { "Content-Type": "text/calendar" });
          return peer.fetch(url, init);
        },
      }),
    );
    expect(await interfering.setStatus(task.value.id, "done")).toMatchObject({
      ok: false,
      error: { code: "conflict", userMessage: "Cet événement a été modifié ailleurs entre-temps. Rechargez l’agenda avant de réessayer." },
    });

    expect((await service.deleteTask(task.value.id)).ok).toBe(true);
    expect(await service.getTask(task.value.id)).toMatchObject({ ok: false, error: { code: "not_found", userMessage: "Cette tâche n’existe plus sur le serveur." } });
    expect(await service.listTasks({ listId: "agenda" })).toMatchObject({ ok: false, error: { message: "Liste agenda introuvable" } });
  });

  it("keeps what another client wrote in a task when the page ticks it", async () => {
    const path = `/remote.php/dav/calendars/alice/${listId}/autre-1.ics`;
    expect((await peer.request("alice", "PUT", path, OTHER_CLIENT, { "Content-Type": "text/calendar" })).status).toBe(201);
    const listed = await service.listTasks({ listId, search: "trimestriel" });
    const task = listed.ok ? listed.value.items[0] : undefined;
    expect(task).toMatchObject({ id: `${listId}/autre-1.ics::autre-1`, priority: "high", reminders: ["2026-08-30T15:30:00.000Z"] });
    const ticked = await service.setStatus(task!.id, "done");
    expect(ticked.ok && ticked.value.status).toBe("done");
    const lines = unfoldLines(await (await peer.request("alice", "GET", path)).text());
    expect(lines).toEqual(
      expect.arrayContaining([
        "STATUS:COMPLETED",
        "PRIORITY:2",
        "DTSTART:20260825T080000Z",
        "CATEGORIES:Finance,Trimestre",
        "CLASS:PRIVATE",
        "URL:https://intranet.example/rapport",
        "X-APPLE-SORT-ORDER:7",
        "X-AUTRE-CLIENT;X-P=a:valeur",
        "CREATED:20260820T080000Z",
      ]),
    );
    // The alarm the page did not change is written back as the other client wrote it.
    expect(lines.filter((l) => /^(TRIGGER|ACTION|X-WR-ALARMUID)/.test(l))).toEqual(["ACTION:AUDIO", "TRIGGER:-PT30M", "X-WR-ALARMUID:abc"]);
    // A level given by the page is written with the number of that level.
    await service.updateTask(task!.id, { priority: "high" });
    expect(unfoldLines(await (await peer.request("alice", "GET", path)).text())).toContain("PRIORITY:3");
  });
});
