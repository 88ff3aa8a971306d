// The tasks screen's days with the machine in a given zone and a fixed clock, on the eves of both
// clock changes of 2026. Run by one test file per zone, each setting TZ before anything reads the clock.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { ok, page, renderScreen, taskListOf, taskOf } from "../screen-test-support";
import { parseQuickTask } from "./quick-parse";
import { TasksModule } from "./TasksModule";

export type Zone = "Europe/Paris" | "America/Martinique";

interface Expected {
  /** "demain" typed at 23:59:50 and at 00:00:10, on each eve, as UTC. */
  readonly march: readonly [string, string];
  readonly october: readonly [string, string];
  /** "demain 9h" typed on each eve, at 23:59:50: the morning after the change. */
  readonly nineOClock: readonly [string, string];
}

const EXPECTED: Readonly<Record<Zone, Expected>> = {
  "Europe/Paris": {
    march: ["2026-03-29T16:00:00.000Z", "2026-03-30T16:00:00.000Z"],
    october: ["2026-10-25T17:00:00.000Z", "2026-10-26T17:00:00.000Z"],
    nineOClock: ["2026-03-29T07:00:00.000Z", "2026-10-25T08:00:00.000Z"],
  },
  "America/Martinique": {
    march: ["2026-03-29T22:00:00.000Z", "2026-03-30T22:00:00.000Z"],
    october: ["2026-10-25T22:00:00.000Z", "2026-10-26T22:00:00.000Z"],
    nineOClock: ["2026-03-29T13:00:00.000Z", "2026-10-25T13:00:00.000Z"],
  },
};

export function tasksZoneSuite(zone: Zone) {
  describe(`tasks days in ${zone}`, () => {
    it("reads an hour after the day word in local time across both changes", () => {
      const dues = [new Date(2026, 2, 28, 23, 59, 50), new Date(2026, 9, 24, 23, 59, 50)].map(
        (typedAt) => parseQuickTask("Appeler Paul demain 9h", typedAt).dueAt,
      );
      expect(dues).toEqual(EXPECTED[zone].nineOClock);
    });

    afterEach(() => {
      cleanup();
      vi.useRealTimers();
    });

    it.each([
      { eve: [2026, 3, 28] as const, expected: EXPECTED[zone].march },
      { eve: [2026, 10, 24] as const, expected: EXPECTED[zone].october },
    ])("reads “demain” at the time of adding and moves today at midnight, eve $eve", async ({ eve, expected }) => {
      const [y, m, d] = eve;
      vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout", "setInterval", "clearInterval"], shouldAdvanceTime: true });
      vi.setSystemTime(new Date(y, m - 1, d, 23, 59, 50));
      const tomorrowMorning = taskOf("Déclaration", { dueAt: new Date(y, m - 1, d + 1, 10).toISOString() });
      const rendered = renderScreen(<TasksModule />, {
        tasks: {
          listLists: async () => ok([taskListOf("perso", { name: "Personnel" })]),
          listTasks: async () => page([tomorrowMorning]),
          createTask: async () => ok(taskOf("nouvelle")),
        },
      });
      expect(await screen.findByText("Rien pour aujourd’hui")).toBeTruthy();

      const field = screen.getByRole("textbox", { name: "Ajouter une tâche" });
      fireEvent.change(field, { target: { value: "Relancer demain" } });
      fireEvent.submit(field);

      await act(async () => {
        vi.advanceTimersByTime(20_000);
      });
      expect(new Date().getDate()).toBe(new Date(y, m - 1, d + 1).getDate());
      // Midnight has passed with the screen open: the task due this morning is today's now.
      expect(await screen.findByRole("checkbox", { name: "Terminer « Déclaration »" })).toBeTruthy();
      expect(screen.getByRole("region", { name: "Aujourd’hui" })).toBeTruthy();

      fireEvent.change(field, { target: { value: "Appeler Paul demain" } });
      fireEvent.submit(field);
      await waitFor(() => expect(rendered.callsTo("tasks", "createTask")).toHaveLength(2));
      const dues = rendered.callsTo("tasks", "createTask").map(([input]) => (input as { dueAt: string }).dueAt);
      expect(dues).toEqual(expected);
    });
  });
}
