import { describe, expect, test } from "vitest";
import { createDemoContactsService } from "./contacts";
import { createDemoTasksService, nextDueDate } from "./tasks";

const NOW = Date.parse("2026-09-03T09:12:00.000Z");
const value = <T,>(r: { ok: true; value: T } | { ok: false; error: unknown }): T => {
  if (!r.ok) throw new Error(`échec : ${JSON.stringify(r.error)}`);
  return r.value;
};

describe("demonstration tasks", () => {
  test("lists count their open top-level tasks; the list is ordered open, due, priority, title", async () => {
    const service = createDemoTasksService({ now: () => NOW });
    const lists = value(await service.listLists());
    expect(lists.map((l) => [l.id, l.taskCount])).toEqual([["lst-mes-taches", 8], ["lst-chantiers", 8], ["lst-administratif", 6], ["lst-equipe", 6]]);
    const page = value(await service.listTasks({ listId: "lst-chantiers" }));
    expect(page.items.every((t) => t.parentId === null)).toBe(true);
    const open = page.items.filter((t) => t.status === "todo" || t.status === "in_progress");
    expect(page.items.slice(0, open.length)).toEqual(open);
    const dues = open.filter((t) => t.dueAt).map((t) => t.dueAt!);
    expect([...dues].sort()).toEqual(dues);
    const searched = value(await service.listTasks({ search: "caissons" }));
    expect(searched.items.map((t) => t.id)).toContain("tsk-rousseau-ilot-caissons");
    const overdue = value(await service.listTasks({ status: "open", dueBefore: new Date(NOW).toISOString() }));
    expect(overdue.total).toBe(6);
  });

  test("completing the weekly task due three weeks ago creates the next one after now", async () => {
    const later = Date.parse("2026-09-24T10:00:00.000Z");
    const service = createDemoTasksService({ now: () => later });
    const done = value(await service.setStatus("tsk-point-hebdo", "done"));
    expect(done.completedAt).toBe(new Date(later).toISOString());
    const next = value(await service.listTasks({ search: "point d’équipe" })).items.filter((t) => t.status === "todo");
    expect(next.map((t) => t.dueAt)).toEqual(["2026-09-25T14:00:00.000Z"]);
    expect(nextDueDate("FREQ=MONTHLY;INTERVAL=0", Date.parse("2026-01-31T10:00:00Z"), Date.parse("2026-02-01T00:00:00Z"))).toBe(Date.parse("2026-03-03T10:00:00Z"));
    expect(nextDueDate("FREQ=HOURLY", 0, 1)).toBeNull();
  });

  test("sub-tasks: created under their parent, removed with it", async () => {
    const service = createDemoTasksService({ now: () => NOW });
    const child = value(await service.createTask({ listId: "lst-administratif", parentId: "tsk-offre-ecole", title: "  Vérifier les signatures  " }));
    expect([child.title, child.assigneeId, child.origin]).toEqual(["Vérifier les signatures", "usr-julien", { kind: "manual" }]);
    expect(value(await service.getTask("tsk-offre-ecole")).subtaskIds).toContain(child.id);
    value(await service.deleteTask("tsk-offre-ecole"));
    for (const id of ["tsk-offre-ecole", "tsk-offre-ecole-memoire", child.id]) expect((await service.getTask(id)).ok).toBe(false);
    const empty = await service.createTask({ listId: "lst-equipe", title: " " });
    expect(empty.ok || empty.error.userMessage).toBe("Une tâche a besoin d’un intitulé.");
    const twin = await service.createList("mes TÂCHES");
    expect(twin.ok || twin.error.code).toBe("conflict");
    expect(value(await service.createList("Salon")).color).toBe("#5A5E65");
  });
});

describe("demonstration contacts", () => {
  test("a search for last then first name finds the contact; groups and favourites filter", async () => {
    const service = createDemoContactsService({ now: () => NOW });
    expect(value(await service.list({ search: "verdier claire" })).items.map((c) => c.id)).toEqual(["ctc-claire-verdier"]);
    expect(value(await service.list({ search: "ELECTRICITE" })).items.map((c) => c.id)).toEqual(["ctc-karim-benali"]);
    expect(value(await service.list({ group: "Équipe" })).total).toBe(8);
    expect(value(await service.list({ favoritesOnly: true })).total).toBe(8);
    const all = value(await service.list({ limit: 20 }));
    expect([all.items[0]!.lastName, all.nextCursor, all.total]).toEqual(["Aubert", "20", 48]);
    const names = value(await service.list({})).items.map((c) => c.lastName);
    expect(names).toEqual([...names].sort(new Intl.Collator("fr", { sensitivity: "base" }).compare));
  });

  test("writes keep what is not given; findByEmail ignores case and blanks", async () => {
    const service = createDemoContactsService({ now: () => NOW });
    const none = await service.create({ firstName: " ", lastName: "" });
    expect(none.ok || none.error.userMessage).toBe("Renseignez au moins un prénom ou un nom.");
    const made = value(await service.create({ firstName: " Léa ", lastName: "Martin", emails: [{ label: "Personnel", address: "Lea@Exemple.fr" }] }));
    expect([made.displayName, made.favorite, made.phones]).toEqual(["Léa Martin", false, []]);
    const changed = value(await service.update(made.id, { jobTitle: "Architecte" }));
    expect([changed.firstName, changed.emails.length, changed.jobTitle]).toEqual(["Léa", 1, "Architecte"]);
    expect(value(await service.findByEmail("  lea@exemple.FR "))?.id).toBe(made.id);
    expect(value(await service.findByEmail(" "))).toBeNull();
    const gone = await service.get("ctc-personne");
    expect(gone.ok || gone.error.userMessage).toBe("Cette fiche n’existe plus dans le carnet d’adresses.");
  });
});
