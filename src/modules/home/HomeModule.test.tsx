// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { CloudNode, MailThread } from "@norvel/types";
import { consommerIntention, oublierIntention } from "../../app/intentions";
import { useNavigation } from "../../app/navigation";
import { calendarOf, eventOf, ok, page, refused, renderScreen, taskOf, windowWidth } from "../screen-test-support";
import { HomeModule } from "./HomeModule";

// Local times: the page files by the machine's day, whatever its zone.
const at = (day: number, h = 0, m = 0) => new Date(2026, 11, day, h, m);
const NOW = at(15, 10, 30);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"], shouldAdvanceTime: true });
  vi.setSystemTime(NOW);
  windowWidth(1400);
  useNavigation.getState().forgetPlaces();
  oublierIntention();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const thread = (id: string, extra: Partial<MailThread> = {}): MailThread => ({
  id,
  folderId: "INBOX",
  subject: `Sujet ${id}`,
  participants: [{ email: `${id}@example.test`, name: `Personne ${id}` }],
  messageCount: 1,
  unreadCount: 1,
  lastMessageAt: at(15, 8).toISOString(),
  snippet: "",
  flags: { seen: false, flagged: false, answered: false, draft: false, hasAttachments: false },
  ...extra,
});

const file = (id: string, name: string): CloudNode => ({
  id,
  parentId: null,
  name,
  kind: "file",
  fileKind: "document",
  path: `/Projets/${name}`,
  size: 10,
  modifiedAt: at(15, 9).toISOString(),
  createdAt: at(1).toISOString(),
  favorite: false,
  shared: false,
  trashed: false,
  ownerId: "anne",
  thumbnailUrl: null,
});

function home(overrides: Record<string, Record<string, (...args: never[]) => unknown>> = {}) {
  return renderScreen(<HomeModule />, {
    calendar: {
      listCalendars: async () => ok([calendarOf("perso", { color: "#D94F2D" })]),
      listEvents: async () =>
        ok([
          eventOf("Fête d’hier", at(14), at(15), { allDay: true }),
          eventOf("Garde de nuit", at(14, 22), at(15, 1)),
          eventOf("Point équipe", at(15, 14), at(15, 15), {
            location: "Salle 2",
            attendees: [
              { email: "a@x.test", status: "accepted", organizer: true, optional: false },
              { email: "b@x.test", status: "accepted", organizer: false, optional: false },
            ],
          }),
          eventOf("Demain matin", at(16, 9), at(16, 10)),
        ]),
    },
    tasks: {
      listTasks: async () =>
        ok({
          items: [
            taskOf("Relancer Paul", { dueAt: at(15, 9).toISOString(), priority: "urgent" }),
            taskOf("Envoyer le devis", { dueAt: at(15, 17).toISOString(), priority: "high" }),
            taskOf("Plus tard", { dueAt: at(20).toISOString() }),
          ],
          nextCursor: null,
        }),
      setStatus: async (id: string) => ok(taskOf(id, { status: "done" })),
    },
    // 7 unread conversations holding 9 unread messages: Mail says 9 beside its inbox.
    mail: {
      listThreads: async () => ok({ items: [thread("t1"), thread("t2", { participants: [] })], nextCursor: null, total: 7 }),
      listFolders: async () => ok([{ id: "INBOX", kind: "inbox", name: "Boîte de réception", parentId: null, unreadCount: 9, totalCount: 40 }]),
    },
    cloud: { list: async () => page([file("f1", "Budget.odt")]) },
    activity: { recent: async () => ok([]) },
    ...overrides,
  });
}

describe("HomeModule", () => {
  it("shows the day from real listings, and tells the assistant about it", async () => {
    const rendered = home();
    expect(await screen.findByText("Mardi 15 décembre — 2 rendez-vous, 2 tâches pour aujourd’hui et 9 messages non lus.")).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Bonjour Anne");

    const today = screen.getByRole("region", { name: "Aujourd’hui" });
    const titles = within(today).getAllByRole("button").map((b) => b.textContent);
    // Yesterday's whole day ends at today's midnight: it is over. The night shift is not.
    expect(titles).toEqual(["22:00Garde de nuit", "14:00Point équipeSalle 22"]);
    expect(within(today).getByLabelText("2 participants")).toBeTruthy();
    expect(within(today).getByText("Garde de nuit").closest("li")!.getAttribute("data-ended")).toBe("true");

    const todo = screen.getByRole("region", { name: "À faire" });
    expect(within(todo).getByText("En retard")).toBeTruthy();
    expect(within(todo).getByText("Urgent")).toBeTruthy();
    expect(within(todo).getByText("Priorité haute")).toBeTruthy();
    expect(within(todo).queryByText("Plus tard")).toBeNull();

    const mail = screen.getByRole("region", { name: "Messages récents" });
    expect(within(mail).getAllByRole("button").map((b) => b.textContent)).toEqual([expect.stringContaining("Personne t1"), expect.stringContaining("?")]);
    expect(within(screen.getByRole("region", { name: "Fichiers récents" })).getByText("Budget.odt")).toBeTruthy();

    // The queries as the page asks them: from today's midnight, three days; open tasks; unread mail; files of every family.
    expect(rendered.callsTo("calendar", "listEvents")[0]![0]).toEqual({ from: at(15).toISOString(), to: at(18).toISOString() });
    expect(rendered.callsTo("tasks", "listTasks")[0]![0]).toEqual({ status: "open", limit: 100 });
    expect(rendered.callsTo("mail", "listThreads")[0]![0]).toEqual({ unreadOnly: true, limit: 5 });
    const cloudQuery = rendered.callsTo("cloud", "list")[0]![0] as { kinds: string[]; sort: string; direction: string; limit: number };
    expect(cloudQuery.kinds).not.toContain("folder");
    expect(cloudQuery.kinds).toHaveLength(11);
    expect([cloudQuery.sort, cloudQuery.direction, cloudQuery.limit]).toEqual(["modified", "desc", 20]);

    await waitFor(() =>
      expect(rendered.aiContext().entities).toEqual([
        {
          kind: "selection",
          id: "home-today",
          label: "Ma journée",
          excerpt: [
            "2 rendez-vous, 2 tâches pour aujourd’hui et 9 messages non lus.",
            "22:00 — Garde de nuit",
            "14:00 — Point équipe (Salle 2)",
            "Tâche : Relancer Paul",
            "Tâche : Envoyer le devis",
          ].join("\n"),
        },
      ]),
    );
  });

  it("ticks a task off and goes where a row leads", async () => {
    const rendered = home();
    fireEvent.click(await screen.findByRole("checkbox", { name: "Terminer « Relancer Paul »" }));
    await waitFor(() => expect(rendered.callsTo("tasks", "setStatus")).toEqual([["Relancer Paul", "done"]]));

    fireEvent.click(screen.getByText("Point équipe"));
    expect(useNavigation.getState().current).toEqual({ module: "calendar", entityId: "Point équipe" });
    fireEvent.click(screen.getByText("Budget.odt"));
    expect(useNavigation.getState().current).toEqual({ module: "cloud", entityId: "f1" });

    fireEvent.click(screen.getByRole("button", { name: "Nouvelle tâche" }));
    expect(consommerIntention("tasks.new")).toEqual({ type: "tasks.new" });
    expect(useNavigation.getState().current).toEqual({ module: "tasks" });
    fireEvent.click(screen.getByRole("button", { name: "Demander à NorvelIA" }));
    expect(consommerIntention("ai.ask")).toEqual({ type: "ai.ask", question: "Prépare ma journée." });
    expect(useNavigation.getState().assistantOpen).toBe(true);
  });

  it("leaves a failed block in its empty form, the others unaffected", async () => {
    home({
      mail: { listThreads: async () => refused("not_implemented", "Pas de messagerie") },
      calendar: { listCalendars: async () => ok([]), listEvents: async () => ok([eventOf("Demain", at(16, 9), at(16, 10))]) },
      cloud: { list: async () => refused("network", "Hors ligne") },
    });
    expect(await screen.findByText("Aucun message non lu.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Ouvrir Mail" })).toBeTruthy();
    expect(await screen.findByText("Votre Cloud est vide.")).toBeTruthy();
    expect(screen.getByText("Aucun rendez-vous aujourd’hui. Belle journée pour avancer.")).toBeTruthy();
    const next = screen.getByRole("region", { name: "Ensuite" });
    expect(within(next).getByRole("button").textContent).toBe("16 déc.Demain");
    expect(await screen.findByText(/2 tâches pour aujourd’hui\.$/)).toBeTruthy();
  });

  it("moves to the new day at local midnight while it stays mounted", async () => {
    vi.setSystemTime(at(15, 23, 50));
    const rendered = home({ activity: { recent: async () => ok([]) } });
    expect(await screen.findByText(/^Mardi 15 décembre — /)).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Aujourd’hui" })).queryByText("Demain matin")).toBeNull();

    await act(async () => {
      vi.advanceTimersByTime(11 * 60_000);
    });
    expect(await screen.findByText(/^Mercredi 16 décembre — /)).toBeTruthy();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Bonjour Anne");
    await waitFor(() =>
      expect(rendered.callsTo("calendar", "listEvents").map(([r]) => r)).toContainEqual({ from: at(16).toISOString(), to: at(19).toISOString() }),
    );
    expect(await within(screen.getByRole("region", { name: "Aujourd’hui" })).findByText("Demain matin")).toBeTruthy();
  });
});
