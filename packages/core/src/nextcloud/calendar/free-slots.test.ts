// Free slots between busy times, by civil days of the zone.
import type { Attendee, CalendarEvent } from "@norvel/types";
import { describe, expect, it } from "vitest";
import { computeFreeSlots } from "./free-slots";

const ZONE = "Europe/Paris";
const ME = "anne@example.fr";

function busy(start: string, end: string, attendees: readonly string[] = [], status: CalendarEvent["status"] = "confirmed"): CalendarEvent {
  const people: Attendee[] = attendees.map((email) => ({ email, status: "accepted", organizer: false, optional: false }));
  return { id: start, calendarId: "c", title: "", start, end, allDay: false, attendees: people, recurrenceRule: null, reminders: [], status, createdAt: start, updatedAt: start };
}

/** Paris civil hours of the slots, as "HH:MM-HH:MM". */
function hours(slots: readonly { start: string; end: string }[]): string[] {
  const format = new Intl.DateTimeFormat("fr-FR", { timeZone: ZONE, hour: "2-digit", minute: "2-digit" });
  return slots.map((s) => `${format.format(new Date(s.start))}-${format.format(new Date(s.end))}`);
}

// Monday 7 September 2026, Paris summer time (UTC+2).
const DAY = { from: "2026-09-06T22:00:00Z", to: "2026-09-07T22:00:00Z" };

describe("free slots", () => {
  it("cuts a free working day into ten one-hour slots", () => {
    expect(hours(computeFreeSlots([], { ...DAY, durationMinutes: 60 }, ZONE, ME))).toEqual([
      "08:00-09:00",
      "09:00-10:00",
      "10:00-11:00",
      "11:00-12:00",
      "12:00-13:00",
      "13:00-14:00",
      "14:00-15:00",
      "15:00-16:00",
      "16:00-17:00",
      "17:00-18:00",
    ]);
  });

  it("starts the slot after a meeting on the next quarter hour", () => {
    const slots = computeFreeSlots([busy("2026-09-07T08:10:00Z", "2026-09-07T08:50:00Z")], { ...DAY, durationMinutes: 60 }, ZONE, ME);
    expect(hours(slots).slice(0, 4)).toEqual(["08:00-09:00", "09:00-10:00", "11:00-12:00", "12:00-13:00"]);
  });

  it.each([
    { name: "an entry without attendees occupies", events: [busy("2026-09-07T06:00:00Z", "2026-09-07T15:00:00Z")], asked: [], count: 1 },
    { name: "an event listing the user occupies", events: [busy("2026-09-07T06:00:00Z", "2026-09-07T15:00:00Z", [" Anne@Example.fr "])], asked: [], count: 1 },
    { name: "an event listing only other people does not", events: [busy("2026-09-07T06:00:00Z", "2026-09-07T15:00:00Z", ["bob@example.fr"])], asked: [], count: 10 },
    { name: "the people asked about add their own", events: [busy("2026-09-07T06:00:00Z", "2026-09-07T15:00:00Z", ["bob@example.fr"])], asked: ["BOB@example.fr"], count: 1 },
    { name: "a cancelled event occupies nobody", events: [busy("2026-09-07T06:00:00Z", "2026-09-07T15:00:00Z", [], "cancelled")], asked: [], count: 10 },
  ])("$name", ({ events, asked, count }) => {
    expect(computeFreeSlots(events, { ...DAY, durationMinutes: 60, attendeeEmails: asked }, ZONE, ME)).toHaveLength(count);
  });

  it("merges touching busy times and cuts the window to the range", () => {
    const events = [busy("2026-09-07T07:00:00Z", "2026-09-07T08:00:00Z"), busy("2026-09-07T08:00:00Z", "2026-09-07T09:20:00Z")];
    const slots = computeFreeSlots(events, { from: "2026-09-07T06:20:00Z", to: "2026-09-07T10:00:00Z", durationMinutes: 30 }, ZONE, ME);
    expect(hours(slots)).toEqual(["08:30-09:00", "11:30-12:00"]);
  });

  it("skips weekends with working hours and runs from midnight without them", () => {
    const weekend = { from: "2026-09-04T22:00:00Z", to: "2026-09-06T22:00:00Z", durationMinutes: 60 };
    expect(computeFreeSlots([], weekend, ZONE, ME)).toEqual([]);
    const slots = computeFreeSlots([], { ...weekend, workingHoursOnly: false }, ZONE, ME);
    expect(hours(slots.slice(0, 2))).toEqual(["00:00-01:00", "01:00-02:00"]);
    expect(slots).toHaveLength(48);
  });

  it("stops at 200 slots, and gives none for an empty range or a duration that is not positive", () => {
    expect(computeFreeSlots([], { from: "2026-09-01T00:00:00Z", to: "2026-10-01T00:00:00Z", durationMinutes: 15 }, ZONE, ME)).toHaveLength(200);
    expect(computeFreeSlots([], { ...DAY, durationMinutes: 0 }, ZONE, ME)).toEqual([]);
    expect(computeFreeSlots([], { from: DAY.to, to: DAY.from, durationMinutes: 60 }, ZONE, ME)).toEqual([]);
    expect(computeFreeSlots([], { from: "demain", to: DAY.to, durationMinutes: 60 }, ZONE, ME)).toEqual([]);
  });
});
