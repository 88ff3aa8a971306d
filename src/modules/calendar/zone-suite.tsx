// The calendar screen's days with the machine in a given zone and a fixed clock, across both clock
// changes of 2026 (29 March and 25 October in Paris; Martinique keeps UTC−4 all year). Run by one
// test file per zone, each setting TZ before anything reads the clock.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { agendaDays, eventsByDay } from "./agenda";
import { localDayKey, monthGridDays, rangeFor } from "./dates";
import { NouvelEvenement } from "./NouvelEvenement";
import { calendarOf, eventOf, ok, renderScreen } from "../screen-test-support";
import { CalendarModule } from "./CalendarModule";
import { placeDayEvents } from "./week/placement";

export type Zone = "Europe/Paris" | "America/Martinique";

interface Expected {
  /** The instants asked for the month grids of March and October 2026. */
  readonly marchGrid: readonly [string, string];
  readonly octoberGrid: readonly [string, string];
  /** Hours in the weeks holding each change. */
  readonly weekHours: readonly [number, number];
  /** The local day of 2026-03-28T23:30:00Z. */
  readonly lateUtc: string;
  /** The whole day of 25 October written by the dialog. */
  readonly wholeDay: readonly [string, string];
}

const EXPECTED: Readonly<Record<Zone, Expected>> = {
  "Europe/Paris": {
    marchGrid: ["2026-02-22T23:00:00.000Z", "2026-04-05T22:00:00.000Z"],
    octoberGrid: ["2026-09-27T22:00:00.000Z", "2026-11-08T23:00:00.000Z"],
    weekHours: [167, 169],
    lateUtc: "2026-03-29",
    wholeDay: ["2026-10-24T22:00:00.000Z", "2026-10-25T23:00:00.000Z"],
  },
  "America/Martinique": {
    marchGrid: ["2026-02-23T04:00:00.000Z", "2026-04-06T04:00:00.000Z"],
    octoberGrid: ["2026-09-28T04:00:00.000Z", "2026-11-09T04:00:00.000Z"],
    weekHours: [168, 168],
    lateUtc: "2026-03-28",
    wholeDay: ["2026-10-25T04:00:00.000Z", "2026-10-26T04:00:00.000Z"],
  },
};

const local = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi);

export function calendarZoneSuite(zone: Zone) {
  const expected = EXPECTED[zone];

  describe(`calendar days in ${zone}`, () => {
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ["Date"] });
      vi.setSystemTime(new Date("2026-03-27T10:00:00Z"));
    });
    afterEach(() => {
      cleanup();
      vi.useRealTimers();
    });

    it("runs in the zone it names", () => {
      expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(zone);
    });

    it("asks the month view's range from the grid's first day to its last", () => {
      for (const [anchor, [from, to]] of [
        [local(2026, 3, 15), expected.marchGrid],
        [local(2026, 10, 31), expected.octoberGrid],
      ] as const) {
        expect(rangeFor("month", anchor)).toEqual({ from, to });
        const days = monthGridDays(anchor);
        // 42 consecutive local days, each at midnight, across the clock change.
        expect(days).toHaveLength(42);
        expect(days.every((d) => d.getHours() === 0 && d.getMinutes() === 0)).toBe(true);
        expect(new Set(days.map((d) => localDayKey(d))).size).toBe(42);
      }
    });

    it("counts the weeks and days of a clock change on the calendar", () => {
      const hours = (r: { from: string; to: string }) => (Date.parse(r.to) - Date.parse(r.from)) / 3_600_000;
      expect([hours(rangeFor("week", local(2026, 3, 29, 12))), hours(rangeFor("agenda", local(2026, 10, 25, 12)))]).toEqual(
        expected.weekHours,
      );
      expect(rangeFor("day", local(2026, 10, 25, 12)).from).toBe(local(2026, 10, 25).toISOString());
      expect(rangeFor("day", local(2026, 10, 25, 12)).to).toBe(local(2026, 10, 26).toISOString());
    });

    it("groups the agenda by the local day of each start", () => {
      const events = [
        eventOf("early", local(2026, 3, 29, 0, 30), local(2026, 3, 29, 1, 30)),
        eventOf("whole", local(2026, 3, 29), local(2026, 3, 30), { allDay: true }),
        eventOf("evening", local(2026, 3, 28, 21, 30), local(2026, 3, 28, 22, 30)),
        eventOf("after-change", local(2026, 10, 25, 0, 15), local(2026, 10, 25, 1)),
        eventOf("whole-october", local(2026, 10, 25), local(2026, 10, 26), { allDay: true }),
        eventOf("late-utc", "2026-03-28T23:30:00.000Z", "2026-03-29T00:30:00.000Z"),
      ];
      const days = agendaDays(events).map((d) => [d.key, d.events.map((e) => e.id).sort()]);
      const lateDay = expected.lateUtc;
      const byKey = new Map<string, string[]>();
      for (const [key, ids] of days as [string, string[]][]) byKey.set(key, ids);
      expect(byKey.get("2026-03-28")).toEqual(["evening", ...(lateDay === "2026-03-28" ? ["late-utc"] : [])].sort());
      expect(byKey.get("2026-03-29")).toEqual(["early", "whole", ...(lateDay === "2026-03-29" ? ["late-utc"] : [])].sort());
      expect(byKey.get("2026-10-25")).toEqual(["after-change", "whole-october"]);
      expect([...eventsByDay(events).keys()].sort()).toEqual(["2026-03-28", "2026-03-29", "2026-10-25"]);
    });

    it("keeps whole-day events out of the time grid and on their own day in the month", () => {
      const whole = eventOf("whole", local(2026, 10, 25), local(2026, 10, 26), { allDay: true });
      const timed = eventOf("timed", local(2026, 10, 25, 2, 30), local(2026, 10, 25, 3, 30));
      expect(placeDayEvents([whole, timed], local(2026, 10, 25)).map((p) => [p.event.id, p.startMinutes, p.endMinutes])).toEqual([
        ["timed", 150, 210],
      ]);
      expect(eventsByDay([whole]).get("2026-10-25")).toEqual([whole]);
    });

    it("writes a whole day from local midnight to the next", async () => {
      vi.useRealTimers();
      const rendered = renderScreen(
        <NouvelEvenement open onClose={() => undefined} agendas={[calendarOf("perso")]} jour={local(2026, 10, 25, 15)} creneau={null} />,
        { calendar: { createEvent: async () => ok(eventOf("x", "2026-10-25T00:00:00Z", "2026-10-26T00:00:00Z")) } },
      );
      fireEvent.change(screen.getByRole("textbox", { name: /Intitulé/ }), { target: { value: "Vendanges" } });
      fireEvent.click(screen.getByRole("checkbox", { name: "Journée entière" }));
      fireEvent.click(screen.getByRole("button", { name: "Ajouter" }));
      await waitFor(() => expect(rendered.callsTo("calendar", "createEvent")).toHaveLength(1));
      const [input] = rendered.callsTo("calendar", "createEvent")[0] as [{ start: string; end: string; allDay: boolean }];
      expect([input.start, input.end, input.allDay]).toEqual([...expected.wholeDay, true]);
    });

    it("shows in the month grid of October the events of its last week, in November", async () => {
      vi.setSystemTime(local(2026, 10, 20, 9));
      const rendered = renderScreen(<CalendarModule />, {
        calendar: {
          listCalendars: async () => ok([calendarOf("perso")]),
          listEvents: async () => ok([eventOf("Salon", local(2026, 11, 7, 10), local(2026, 11, 7, 12))]),
        },
      });
      vi.useRealTimers();
      fireEvent.click(await screen.findByRole("radio", { name: "Mois" }));
      const cell = await waitFor(() => {
        const found = document.querySelector('[data-day="2026-11-07"]');
        expect(found).not.toBeNull();
        return found as HTMLElement;
      });
      expect(await within(cell).findByRole("button", { name: /Salon/ })).toBeTruthy();
      const asked = rendered.callsTo("calendar", "listEvents").map(([range]) => range as { from: string; to: string });
      expect(asked).toContainEqual({ from: expected.octoberGrid[0], to: expected.octoberGrid[1] });
    });
  });
}
