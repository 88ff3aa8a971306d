import { describe, expect, test } from "vitest";
import type { CalendarEvent } from "@norvel/types";
import { createDemoCalendarService, expandWeekly, readWeeklyRule } from "./calendar";

const calendar = () => createDemoCalendarService({ now: () => Date.parse("2026-09-03T09:12:00.000Z") });
const value = <T,>(r: { ok: true; value: T } | { ok: false; error: unknown }): T => {
  if (!r.ok) throw new Error(`échec : ${JSON.stringify(r.error)}`);
  return r.value;
};
const paris = (iso: string) => new Date(iso).toLocaleString("sv-SE", { timeZone: "Europe/Paris" });
const series = (rule: string, start = "2026-09-07T07:00:00.000Z"): CalendarEvent => ({
  id: "evt-s",
  calendarId: "cal-perso",
  title: "Série",
  start,
  end: new Date(Date.parse(start) + 3_600_000).toISOString(),
  allDay: false,
  attendees: [],
  recurrenceRule: rule,
  reminders: [],
  status: "confirmed",
  createdAt: start,
  updatedAt: start,
});

describe("demonstration calendar", () => {
  test("the opening week holds 28 events, the Monday series once", async () => {
    const week = value(await calendar().listEvents({ from: "2026-08-30T22:00:00.000Z", to: "2026-09-06T22:00:00.000Z" }));
    expect(week).toHaveLength(28);
    expect(week.filter((e) => e.id.startsWith("evt-point-lundi"))).toHaveLength(1);
    expect(week.map((e) => e.start)).toEqual([...week.map((e) => e.start)].sort());
  });

  test("the weekly series stays at 08:00 in Paris on both sides of the change to winter time", async () => {
    const events = value(await calendar().listEvents({ from: "2026-10-18T00:00:00.000Z", to: "2026-11-03T00:00:00.000Z" }));
    const mondays = events.filter((e) => e.id.startsWith("evt-point-lundi"));
    expect(mondays.map((e) => [e.id, e.start])).toEqual([
      ["evt-point-lundi::2026-10-19", "2026-10-19T06:00:00.000Z"],
      ["evt-point-lundi::2026-10-26", "2026-10-26T07:00:00.000Z"],
      ["evt-point-lundi::2026-11-02", "2026-11-02T07:00:00.000Z"],
    ]);
    expect(mondays.every((e) => paris(e.start).endsWith("08:00:00"))).toBe(true);
    const last = value(await calendar().listEvents({ from: "2026-12-14T00:00:00.000Z", to: "2027-01-10T00:00:00.000Z" }));
    expect(last.filter((e) => e.id.startsWith("evt-point-lundi")).map((e) => e.id)).toEqual(["evt-point-lundi::2026-12-14", "evt-point-lundi::2026-12-21"]);
    const one = value(await calendar().getEvent("evt-point-lundi::2026-10-26"));
    expect(one.start).toBe("2026-10-26T07:00:00.000Z");
  });

  test.each([
    { rule: "FREQ=WEEKLY;COUNT=3", from: "2026-09-10T00:00:00.000Z", expected: ["2026-09-14", "2026-09-21"] },
    { rule: "FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=2;COUNT=4", from: "2026-09-01T00:00:00.000Z", expected: ["", "2026-09-09", "2026-09-21", "2026-09-23"] },
    { rule: "FREQ=WEEKLY;UNTIL=20260921", from: "2026-09-01T00:00:00.000Z", expected: ["", "2026-09-14", "2026-09-21"] },
    { rule: "FREQ=DAILY;COUNT=5", from: "2026-09-01T00:00:00.000Z", expected: null },
  ])("$rule", ({ rule, from, expected }) => {
    const parsed = readWeeklyRule(rule);
    if (expected === null) return expect(parsed).toBeNull();
    const found = expandWeekly(series(rule), parsed!, Date.parse(from), Date.parse("2026-12-31T00:00:00.000Z"));
    expect(found.map((e) => e.id.split("::")[1] ?? "")).toEqual(expected);
  });

  test("writes: a read-only calendar, an end before the start, attendees without the owner", async () => {
    const service = calendar();
    const base = { calendarId: "cal-perso", title: "Essai", start: "2026-09-08T08:00:00.000Z", end: "2026-09-08T09:00:00.000Z" };
    const ro = await service.createEvent({ ...base, calendarId: "cal-anniversaires" });
    expect(ro.ok || ro.error.userMessage).toBe("L’agenda « Anniversaires » est en lecture seule.");
    const back = await service.createEvent({ ...base, end: base.start });
    expect(back.ok || back.error.userMessage).toBe("La fin de l’événement doit suivre son début.");
    const made = value(await service.createEvent({ ...base, attendeeEmails: [" JULIEN.MARCHAL@atelier-marchal.fr ", "", "x@y.fr"] }));
    expect(made.attendees.map((a) => [a.email, a.status, a.organizer])).toEqual([
      ["julien.marchal@atelier-marchal.fr", "accepted", true],
      ["x@y.fr", "needs_action", false],
    ]);
    expect(made.id).toMatch(/^evt-[0-9a-z]+-1$/);
    const moved = value(await service.updateEvent(made.id, { title: "Essai déplacé" }));
    expect([moved.title, moved.attendees.length]).toEqual(["Essai déplacé", 2]);
    const occurrence = await service.deleteEvent("evt-point-lundi::2026-09-07");
    expect(occurrence.ok || occurrence.error.code).toBe("not_implemented");
    value(await service.deleteEvent(made.id));
    expect((await service.getEvent(made.id)).ok).toBe(false);
  });

  test("an invitation is answered for the whole series, only by an invitee", async () => {
    const service = calendar();
    value(await service.respondToInvite("evt-pose-plan-quartz", "accepted"));
    const answered = value(await service.getEvent("evt-pose-plan-quartz"));
    expect(answered.attendees.find((a) => a.email.startsWith("julien"))!.status).toBe("accepted");
    const stranger = await service.respondToInvite("evt-anniversaire-thomas", "accepted");
    expect(stranger.ok || stranger.error.userMessage).toBe("Vous n’êtes pas invité à cet événement.");
  });

  test("free slots: none on a Saturday, quarter hours around a blocking event, birthdays never block", async () => {
    const service = calendar();
    const saturday = value(await service.findFreeSlots({ from: "2026-09-12T00:00:00.000Z", to: "2026-09-12T22:00:00.000Z", durationMinutes: 30 }));
    expect(saturday).toEqual([]);
    // Monday 14 September: the Monday series 08:00-08:30 and an evening meeting.
    const monday = value(await service.findFreeSlots({ from: "2026-09-13T22:00:00.000Z", to: "2026-09-14T22:00:00.000Z", durationMinutes: 30 }));
    expect(paris(monday[0]!.start)).toBe("2026-09-14 08:30:00");
    expect(monday.every((s) => new Date(s.start).getUTCMinutes() % 15 === 0)).toBe(true);
    expect(paris(monday.at(-1)!.end)).toBe("2026-09-14 18:00:00");
    // Thomas's birthday on 2 September is an all-day event that blocks nothing.
    const wide = value(await service.findFreeSlots({ from: "2026-09-02T06:00:00.000Z", to: "2026-09-02T07:00:00.000Z", durationMinutes: 60, workingHoursOnly: false }));
    expect(wide).toHaveLength(1);
    const bad = await service.findFreeSlots({ from: "2026-09-02T06:00:00.000Z", to: "2026-09-02T07:00:00.000Z", durationMinutes: 0 });
    expect(bad.ok || bad.error.userMessage).toBe("La durée du rendez-vous doit être positive.");
  });
});
