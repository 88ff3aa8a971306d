import { describe, expect, it } from "vitest";
import type { CalendarEvent, Task } from "@norvel/types";
import { referenceTimes } from "../../app/reference-times";
import { overdueTasks, tasksOfTheDay, todaysEvents, nextEvents } from "./day";
import { resumeJournee, salutation } from "./greeting";

describe("resumeJournee", () => {
  it.each([
    [{ rendezVous: 2, taches: 0, nonLus: 1 }, "2 rendez-vous et 1 message non lu."],
    [{ rendezVous: 1, taches: 1, nonLus: 1 }, "1 rendez-vous, 1 tâche pour aujourd’hui et 1 message non lu."],
    [{ rendezVous: 0, taches: 0, nonLus: 0 }, "Rien d’urgent aujourd’hui."],
    [{ rendezVous: 0, taches: 3, nonLus: 0 }, "3 tâches pour aujourd’hui."],
    [{ rendezVous: 0, taches: 2, nonLus: 12 }, "2 tâches pour aujourd’hui et 12 messages non lus."],
  ])("%o gives %s", (counts, expected) => {
    expect(resumeJournee(counts)).toBe(expected);
  });
});

describe("salutation", () => {
  it.each([
    [0, 0, "Bonjour"],
    [11, 59, "Bonjour"],
    [12, 0, "Bon après-midi"],
    [17, 59, "Bon après-midi"],
    [18, 0, "Bonsoir"],
    [23, 59, "Bonsoir"],
  ])("at %i:%i says %s", (h, m, expected) => {
    expect(salutation(new Date(2026, 11, 15, h, m))).toBe(expected);
  });
});

const NOW = new Date(2026, 11, 15, 10, 30);
const local = (day: number, h = 0, m = 0) => new Date(2026, 11, day, h, m).toISOString();
const ev = (id: string, start: string, end: string, allDay = false) => ({ id, start, end, allDay }) as CalendarEvent;

describe("the day's events", () => {
  const times = referenceTimes(NOW);
  it.each([
    ["yesterday 22:00 to today 01:00", ev("a", local(14, 22), local(15, 1)), true],
    ["starting tomorrow at 00:00", ev("b", local(16), local(16, 1)), false],
    ["yesterday's whole day, ending at today's midnight", ev("c", local(14), local(15), true), false],
    ["ending at today 00:01", ev("d", local(14, 23), local(15, 0, 1)), true],
    ["today's whole day", ev("e", local(15), local(16), true), true],
    ["today 23:59, already past now or not", ev("f", local(15, 23, 59), local(16, 0, 30)), true],
  ])("an event %s: %s", (_name, event, shown) => {
    expect(todaysEvents([event], times).map((e) => e.id)).toEqual(shown ? [event.id] : []);
  });

  it("keeps the first three later events", () => {
    const later = ["1", "2", "3", "4"].map((id, i) => ev(id, local(16 + i, 9), local(16 + i, 10)));
    expect(nextEvents([ev("now", local(15, 9), local(15, 10)), ...later], times).map((e) => e.id)).toEqual(["1", "2", "3"]);
  });
});

describe("the day's tasks", () => {
  const times = referenceTimes(NOW);
  const task = (id: string, dueAt: string | null) => ({ id, dueAt }) as Task;
  const tasks = [
    task("earlier-today", local(15, 9)),
    task("yesterday", local(14, 18)),
    task("later-today", local(15, 16)),
    task("at-now", NOW.toISOString()),
    task("tonight", new Date(2026, 11, 15, 23, 59, 59, 999).toISOString()),
    task("tomorrow", local(16)),
    task("undated", null),
  ];
  it("files a task due earlier today as overdue, not as of the day", () => {
    expect(overdueTasks(tasks, times).map((t) => t.id)).toEqual(["earlier-today", "yesterday"]);
    expect(tasksOfTheDay(tasks, times).map((t) => t.id)).toEqual(["later-today", "at-now", "tonight"]);
  });
});
