// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { Task } from "@norvel/types";
import { poserIntention } from "../../app/intentions";
import { useNavigation } from "../../app/navigation";
import { ok, page, refused, renderScreen, taskListOf, taskOf, windowWidth } from "../screen-test-support";
import { TasksModule } from "./TasksModule";

// Thursday 3 September 2026, 10:00 local.
const NOW = new Date(2026, 8, 3, 10);
const on = (day: number, h = 18) => new Date(2026, 8, day, h).toISOString();

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  windowWidth(1400);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const lists = [taskListOf("perso", { name: "Personnel", taskCount: 3 }), taskListOf("pro", { name: "Travail", taskCount: 1 })];

function tasksScreen(items: readonly Task[], more: Record<string, (...args: never[]) => unknown> = {}) {
  return renderScreen(<TasksModule />, {
    tasks: { listLists: async () => ok(lists), listTasks: async () => page(items), ...more },
  });
}

/** Resolves when `release` is called: a write the test holds in flight. */
function held<T>(value: T) {
  let release!: () => void;
  const promise = new Promise<T>((resolve) => {
    release = () => resolve(value);
  });
  return { promise, release: () => release() };
}

describe("TasksModule", () => {
  it("files the today view under its headings and the all view with undated tasks last", async () => {
    const items = [
      taskOf("Facture", { dueAt: on(2), priority: "urgent" }),
      taskOf("Ce soir", { dueAt: on(3), subtaskIds: ["a", "b"] }),
      taskOf("Lundi", { dueAt: on(7), priority: "low" }),
      taskOf("Un jour"),
    ];
    const rendered = tasksScreen(items);
    const late = await screen.findByRole("region", { name: "En retard" });
    expect(within(late).getByText("Facture")).toBeTruthy();
    expect(within(late).getByText("Hier")).toBeTruthy();
    expect(within(late).getByText("Urgent")).toBeTruthy();
    const today = screen.getByRole("region", { name: "Aujourd’hui" });
    expect(within(today).getByText("2 sous-tâches")).toBeTruthy();
    expect(within(today).getByText("18:00")).toBeTruthy();
    expect(screen.queryByText("Lundi")).toBeNull();
    expect(screen.queryByText("Un jour")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Toutes" }));
    expect(within(await screen.findByRole("region", { name: "À venir" })).getByText("Basse")).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Sans échéance" })).getByText("Un jour")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Travail/ }));
    expect(screen.getByRole("heading", { level: 1, name: "Travail" })).toBeTruthy();
    await waitFor(() =>
      expect(rendered.callsTo("tasks", "listTasks").map(([q]) => q)).toContainEqual({ status: "open", listId: "pro", limit: 300 }),
    );
    fireEvent.click(screen.getByRole("button", { name: "Terminées" }));
    await waitFor(() => expect(rendered.callsTo("tasks", "listTasks").map(([q]) => q)).toContainEqual({ status: "done", limit: 300 }));
  });

  it("adds to the active list with the parsed priority, the due date and a manual origin, and empties the field", async () => {
    const rendered = tasksScreen([], { createTask: async () => ok(taskOf("x")) });
    const field = await screen.findByRole("textbox", { name: "Ajouter une tâche" });
    const button = screen.getByRole("button", { name: "Ajouter" });
    expect(button.hasAttribute("disabled")).toBe(true);
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.submit(field);
    fireEvent.click(await screen.findByRole("button", { name: /Travail/ }));
    fireEvent.change(field, { target: { value: "Relancer le client !urgent vendredi" } });
    fireEvent.click(button);
    expect((field as HTMLInputElement).value).toBe("");
    await waitFor(() => expect(rendered.callsTo("tasks", "createTask")).toHaveLength(1));
    expect(rendered.callsTo("tasks", "createTask")[0]).toEqual([
      { listId: "pro", title: "Relancer le client", priority: "urgent", dueAt: on(4), origin: { kind: "manual" } },
    ]);
  });

  it.each([
    ["vendredi", on(4), "La tâche « Relancer » est ajoutée, mais elle n’entre pas dans « Aujourd’hui » : elle figure dans « Cette semaine ».", "Cette semaine"],
    ["sans date", null, "La tâche « Relancer » est ajoutée, mais elle n’entre pas dans « Aujourd’hui » : elle figure dans « Toutes ».", "Toutes"],
    ["today", on(3), null, null],
  ])("says where a task added out of the view went (%s), politely, and goes there", async (_, dueAt, said, view) => {
    const rendered = tasksScreen([], { createTask: async () => ok(taskOf("n", { title: "Relancer", dueAt })) });
    const field = await screen.findByRole("textbox", { name: "Ajouter une tâche" });
    fireEvent.change(field, { target: { value: "Relancer" } });
    fireEvent.submit(field);
    if (said === null) {
      await waitFor(() => expect(rendered.callsTo("tasks", "createTask")).toHaveLength(1));
      await new Promise((r) => setTimeout(r, 20));
      expect(screen.queryByText(/est ajoutée, mais/)).toBeNull();
      return;
    }
    const text = await screen.findByText(said);
    expect(text.closest("[aria-live=polite]")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Y aller" }));
    expect(screen.getByRole("button", { name: view! }).getAttribute("aria-current")).toBe("page");
    expect(screen.queryByText(said)).toBeNull();
  });

  it("keeps an Enter pressed before the lists have come, and adds the task once they have", async () => {
    const answer = held(ok(lists));
    const rendered = renderScreen(<TasksModule />, {
      tasks: { listLists: () => answer.promise, listTasks: async () => page([]), createTask: async () => ok(taskOf("x")) },
    });
    const field = (await screen.findByRole("textbox", { name: "Ajouter une tâche" })) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "Rappeler Verdier demain 9h" } });
    fireEvent.submit(field);
    expect(rendered.callsTo("tasks", "createTask")).toHaveLength(0);
    answer.release();
    await waitFor(() => expect(rendered.callsTo("tasks", "createTask")).toHaveLength(1));
    expect(rendered.callsTo("tasks", "createTask")[0]?.[0]).toMatchObject({ listId: "perso", title: "Rappeler Verdier" });
    expect(field.value).toBe("");
  });

  it("puts the text back and shows why when the server refuses the new task", async () => {
    tasksScreen([], { createTask: async () => refused("forbidden", "La liste « Personnel » est en lecture seule.") });
    const field = (await screen.findByRole("textbox", { name: "Ajouter une tâche" })) as HTMLInputElement;
    await screen.findByText("Rien pour aujourd’hui");
    fireEvent.change(field, { target: { value: "Payer le loyer demain" } });
    fireEvent.submit(field);
    expect((await screen.findByRole("alert")).textContent).toBe(
      "La tâche « Payer le loyer » n’a pas été ajoutée. La liste « Personnel » est en lecture seule.",
    );
    expect(field.value).toBe("Payer le loyer demain");
  });

  it("shows a refused tick and a refused deletion, and keeps the task selected", async () => {
    const task = taskOf("Rapport", { dueAt: on(3) });
    tasksScreen([task], {
      setStatus: async () => refused("conflict", "Cette tâche a été modifiée ailleurs."),
      deleteTask: async () => refused("forbidden", "La liste « Personnel » est en lecture seule."),
    });
    const box = (await screen.findByRole("checkbox", { name: "Terminer « Rapport »" })) as HTMLInputElement;
    fireEvent.click(box);
    expect(await screen.findByText("La tâche n’a pas pu être terminée")).toBeTruthy();
    expect(screen.getByText("Cette tâche a été modifiée ailleurs.")).toBeTruthy();
    await waitFor(() => expect(box.checked).toBe(false));
    fireEvent.click(screen.getByRole("button", { name: "Rapport" }));
    const detail = screen.getByRole("complementary", { name: "Détail de la tâche" });
    fireEvent.click(within(detail).getByRole("button", { name: "Supprimer" }));
    expect(await screen.findByText("La tâche n’a pas pu être supprimée")).toBeTruthy();
    expect(screen.getByRole("complementary", { name: "Détail de la tâche" })).toBeTruthy();
  });

  it("keeps the focus on the box while a tick is sent, then gives it to the next task, else the one before", async () => {
    let open = [taskOf("Appeler", { dueAt: on(3) }), taskOf("Chiffrer", { dueAt: on(3) }), taskOf("Livrer", { dueAt: on(3) })];
    const ticks: Array<() => void> = [];
    tasksScreen([], {
      listTasks: async () => page(open),
      setStatus: (id: string) =>
        new Promise((resolve) => {
          ticks.push(() => {
            open = open.filter((t) => t.id !== id);
            resolve(ok(taskOf(id, { status: "done" })));
          });
        }),
    });
    for (const [ticked, next] of [["Chiffrer", "Livrer"], ["Livrer", "Appeler"]] as const) {
      const box = await screen.findByRole("checkbox", { name: `Terminer « ${ticked} »` });
      box.focus();
      fireEvent.click(box);
      // Sent, not yet answered: the box keeps the focus, and a second tick sends nothing more.
      await waitFor(() => expect(ticks).toHaveLength(1));
      // A browser takes the focus away from a disabled box (jsdom does not): it stays enabled.
      expect((box as HTMLInputElement).disabled).toBe(false);
      expect(document.activeElement).toBe(box);
      fireEvent.click(box);
      expect(ticks).toHaveLength(1);
      ticks.shift()!();
      await waitFor(() => expect(screen.queryByRole("checkbox", { name: `Terminer « ${ticked} »` })).toBeNull());
      expect(document.activeElement).toBe(screen.getByRole("checkbox", { name: `Terminer « ${next} »` }));
      // The row left without a word: the live region says it.
      expect(screen.getByRole("region", { name: "Notifications" }).textContent).toContain(`Tâche terminée${ticked}`);
    }
  });

  it("keeps one update in flight and then sends the latest text; a conflict is shown", async () => {
    const task = taskOf("Rapport", { dueAt: on(3) });
    const first = held(ok(task));
    const answers = [() => first.promise, async () => refused("conflict", "Cette tâche a été modifiée ailleurs.")];
    const rendered = tasksScreen([task], { updateTask: () => answers.shift()!() });
    fireEvent.click(await screen.findByRole("button", { name: "Rapport" }));
    const titleField = screen.getByRole("textbox", { name: "Titre de la tâche" });
    fireEvent.change(titleField, { target: { value: "Rapport " } });
    fireEvent.change(titleField, { target: { value: "Rapport a" } });
    fireEvent.change(titleField, { target: { value: "Rapport an" } });
    fireEvent.change(screen.getByRole("textbox", { name: "Notes" }), { target: { value: "Chiffres" } });
    expect(screen.getByText("Enregistrement…")).toBeTruthy();
    await waitFor(() => expect(rendered.callsTo("tasks", "updateTask")).toEqual([["Rapport", { title: "Rapport " }]]));
    first.release();
    await waitFor(() => expect(rendered.callsTo("tasks", "updateTask")).toHaveLength(2));
    expect(rendered.callsTo("tasks", "updateTask")[1]).toEqual(["Rapport", { title: "Rapport an", notes: "Chiffres" }]);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("Modification non enregistrée");
    expect(alert.textContent).toContain("Cette tâche a été modifiée ailleurs.");
    expect(within(alert).getByRole("button", { name: "Reprendre la version enregistrée" })).toBeTruthy();
    // The text typed is still in the field, with its trailing blank.
    expect((titleField as HTMLInputElement).value).toBe("Rapport an");
  });

  it("opens the detail over the list below 1280 px, the add field still at hand, and closes it", async () => {
    windowWidth(1024);
    tasksScreen([taskOf("Rapport", { dueAt: on(3) })]);
    fireEvent.click(await screen.findByRole("button", { name: "Rapport" }));
    const detail = screen.getByRole("complementary", { name: "Détail de la tâche" });
    expect(detail.className).toMatch(/\babsolute\b/);
    // Laid over the list under the header, not over the field and its button.
    expect(detail.closest("header")).toBeNull();
    expect(detail.parentElement!.contains(screen.getByRole("textbox", { name: "Ajouter une tâche" }))).toBe(false);
    fireEvent.click(within(detail).getByRole("button", { name: "Fermer le détail" }));
    expect(screen.queryByRole("complementary", { name: "Détail de la tâche" })).toBeNull();
  });

  it("shows the origin of a task and follows it", async () => {
    const task = taskOf("Répondre", { origin: { kind: "email", refId: "msg-1", label: "Devis Durand" } });
    tasksScreen([task]);
    fireEvent.click(await screen.findByRole("button", { name: "Toutes" }));
    fireEvent.click(await screen.findByRole("button", { name: "Répondre" }));
    expect(screen.getByText("Créée depuis un message")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Devis Durand" }));
    expect(useNavigation.getState().current).toEqual({ module: "mail", entityId: "msg-1" });
  });

  it("offers to create the first list when the server has none", async () => {
    const rendered = renderScreen(<TasksModule />, {
      tasks: {
        listLists: async () => ok([]),
        listTasks: async () => page([]),
        createList: async () => ok(taskListOf("mes-taches")),
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Créer la liste « Mes tâches »" }));
    const field = screen.getByRole("textbox", { name: "Ajouter une tâche" });
    expect(field.hasAttribute("disabled")).toBe(true);
    expect(field.getAttribute("placeholder")).toBe("Créez d’abord une liste");
    expect(screen.getByText("Aucune liste de tâches sur ce serveur : une tâche a besoin d’une liste pour exister.")).toBeTruthy();
    await waitFor(() => expect(rendered.callsTo("tasks", "createList")).toEqual([["Mes tâches", undefined]]));
  });

  it("shows the error state when the tasks fail, and its retry loads both", async () => {
    let attempts = 0;
    const rendered = renderScreen(<TasksModule />, {
      tasks: {
        listLists: async () => ok(lists),
        listTasks: async () => (++attempts === 1 ? refused("upstream_unavailable", "Le serveur n’a pas répondu.") : page([])),
      },
    });
    const alert = await screen.findByRole("alert");
    expect(within(alert).getByText("Vos tâches n’ont pas pu être chargées")).toBeTruthy();
    fireEvent.click(within(alert).getByRole("button", { name: "Réessayer" }));
    expect(await screen.findByText("Rien pour aujourd’hui")).toBeTruthy();
    expect(rendered.callsTo("tasks", "listLists").length).toBe(2);
  });

  it("focuses the add field on the tasks.new intention", async () => {
    tasksScreen([]);
    poserIntention({ type: "tasks.new" });
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Ajouter une tâche" })));
  });
});
