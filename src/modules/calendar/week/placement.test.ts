import { describe, expect, it } from "vitest";
import { eventOf } from "../../screen-test-support";
import { minutesAtHeight, slotOfTrace } from "./TimeGrid";
import { conflicts, placeDayEvents, weekDays } from "./placement";

const DAY = new Date(2026, 8, 3);
const at = (h: number, m = 0, day = 3) => new Date(2026, 8, day, h, m);

describe("placeDayEvents", () => {
  it("lays out an overlap group in columns of one width", () => {
    const placed = placeDayEvents(
      [
        eventOf("c", at(10, 30), at(11, 30)),
        eventOf("a", at(9), at(10)),
        eventOf("b", at(9, 30), at(11)),
        eventOf("later", at(14), at(15)),
      ],
      DAY,
    );
    const byId = Object.fromEntries(placed.map((p) => [p.event.id, [p.column, p.columns]]));
    expect(byId).toEqual({ a: [0, 2], b: [1, 2], c: [0, 2], later: [0, 1] });
  });

  it("draws a short event 20 minutes tall, cuts one running past midnight, and leaves whole days and other days out", () => {
    const placed = placeDayEvents(
      [
        eventOf("short", at(8), at(8, 5)),
        eventOf("late", at(23), at(1, 0, 4)),
        eventOf("whole", at(0), at(0, 0, 4), { allDay: true }),
        eventOf("tomorrow", at(9, 0, 4), at(10, 0, 4)),
      ],
      DAY,
    );
    expect(placed.map((p) => [p.event.id, p.startMinutes, p.endMinutes])).toEqual([
      ["short", 480, 500],
      ["late", 1380, 1440],
    ]);
  });
});

describe("conflicts", () => {
  it.each([
    { a: [9, 10], b: [9.5, 11], expected: true },
    { a: [9, 10], b: [10, 11], expected: false },
    { a: [9, 10], b: [9, 10], allDay: true, expected: false },
  ])("$a and $b → $expected", ({ a, b, allDay, expected }) => {
    const ev = (id: string, [s, e]: number[]) =>
      eventOf(id, at(Math.floor(s!), (s! % 1) * 60), at(Math.floor(e!), (e! % 1) * 60), { allDay: id === "b" && allDay === true });
    expect(conflicts(ev("a", a), ev("b", b))).toBe(expected);
  });
});

describe("drawing a slot", () => {
  it.each([
    { from: "14:07", to: "14:07", expected: [840, 900] },
    { from: "16:00", to: "14:30", expected: [870, 960] },
    { from: "23:30", to: "23:35", expected: [1410, 1440] },
  ])("$from → $to", ({ from, to, expected }) => {
    const y = (t: string) => {
      const [h, m] = t.split(":").map(Number);
      return ((h! * 60 + m!) / 60) * 48;
    };
    const { start, end } = slotOfTrace(minutesAtHeight(y(from)), minutesAtHeight(y(to)));
    expect([start, end]).toEqual(expected);
  });
});

describe("weekDays", () => {
  it("answers Monday to Sunday at local midnight", () => {
    const days = weekDays(new Date(2026, 8, 6, 15));
    expect(days.map((d) => [d.getDate(), d.getDay(), d.getHours()])).toEqual([
      [31, 1, 0], [1, 2, 0], [2, 3, 0], [3, 4, 0], [4, 5, 0], [5, 6, 0], [6, 0, 0],
    ]);
  });
});
