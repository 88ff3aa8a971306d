import { afterAll, describe, expect, it, vi } from "vitest";

// Before the module under test builds its formatters (imports are hoisted above plain code).
const previousTz = vi.hoisted(() => {
  const before = process.env.TZ;
  process.env.TZ = "Europe/Paris";
  return before;
});

// A worker may be reused by another file: leave its time zone as found.
afterAll(() => {
  if (previousTz === undefined) delete process.env.TZ;
  else process.env.TZ = previousTz;
});

import {
  formatCount,
  formatDateTime,
  formatDay,
  formatDuration,
  formatEventRange,
  formatFullDate,
  formatListDate,
  formatNumber,
  formatRelative,
  formatTime,
  initialsOf,
  typographieFr,
} from "./format";

const NBSP = "\u00A0";
// 3 September 2026, 10:05 in Paris (summer time, UTC+2).
const SAMPLE = "2026-09-03T08:05:00Z";

describe("time zone of these tests", () => {
  it("is Paris, summer and winter", () => {
    expect(new Date("2026-07-01T00:00:00Z").getTimezoneOffset()).toBe(-120);
    expect(new Date("2026-01-01T00:00:00Z").getTimezoneOffset()).toBe(-60);
  });
});

describe("date formats", () => {
  it.each([
    { fn: formatTime, expected: "10:05" },
    { fn: formatFullDate, expected: "3 septembre 2026" },
    { fn: formatDateTime, expected: "jeudi 3 septembre 2026 à 10:05" },
    { fn: formatDay, expected: "jeudi 3 septembre" },
  ])("$fn.name gives $expected", ({ fn, expected }) => {
    expect(fn(SAMPLE)).toBe(expected);
    expect(fn(new Date(SAMPLE))).toBe(expected);
  });

  it.each([
    { at: "2026-03-29T00:30:00Z", expected: "01:30", why: "before the spring change" },
    { at: "2026-03-29T01:30:00Z", expected: "03:30", why: "after the spring change (02:00 skipped)" },
    { at: "2026-10-25T00:30:00Z", expected: "02:30", why: "first 02:30 of the autumn change" },
    { at: "2026-10-25T01:30:00Z", expected: "02:30", why: "second 02:30 of the autumn change" },
    { at: "2026-10-25T02:30:00Z", expected: "03:30", why: "after the autumn change" },
  ])("formatTime at $at is $expected ($why)", ({ at, expected }) => {
    expect(formatTime(at)).toBe(expected);
  });

  it("answers an empty text for a malformed date instead of throwing", () => {
    expect(formatTime("pas une date")).toBe("");
    expect(formatDateTime("")).toBe("");
    expect(formatListDate("2026-13-45", SAMPLE)).toBe("");
    expect(formatRelative("n'importe quoi", SAMPLE)).toBe("");
  });
});

describe("formatListDate", () => {
  // now: 3 September 2026, 10:05 local
  it.each([
    { value: "2026-09-03T08:05:00Z", expected: "10:05", why: "same day" },
    { value: "2026-09-02T22:01:00Z", expected: "00:01", why: "00:01 today" },
    { value: "2026-09-02T21:59:00Z", expected: "Hier", why: "23:59 yesterday" },
    { value: "2026-09-01T22:00:00Z", expected: "Hier", why: "00:00 yesterday" },
    { value: "2026-09-01T21:59:00Z", expected: "1 sept.", why: "the day before yesterday" },
    { value: "2026-01-12T09:00:00Z", expected: "12 janv.", why: "January of the same year" },
    { value: "2025-12-31T12:00:00Z", expected: "31 décembre 2025", why: "last December" },
    { value: "2026-12-25T12:00:00Z", expected: "25 déc.", why: "later this year" },
  ])("$why gives $expected", ({ value, expected }) => {
    expect(formatListDate(value, SAMPLE)).toBe(expected);
  });

  it.each([
    // Monday 30 March 00:30 (summer time): 24 h earlier is still Saturday 28 March.
    { value: "2026-03-29T10:00:00Z", now: "2026-03-29T22:30:00Z", expected: "Hier" },
    { value: "2026-03-28T21:00:00Z", now: "2026-03-29T22:30:00Z", expected: "28 mars" },
    // Sunday 25 October 23:30 (winter time): 24 h earlier is still Sunday 25 October.
    { value: "2026-10-24T10:00:00Z", now: "2026-10-25T22:30:00Z", expected: "Hier" },
    { value: "2026-10-24T22:30:00Z", now: "2026-10-25T22:30:00Z", expected: "00:30" },
    // the 25-hour day itself, yesterday from Monday
    { value: "2026-10-24T22:10:00Z", now: "2026-10-26T08:00:00Z", expected: "Hier" },
  ])("across a clock change: $value seen at $now is $expected", ({ value, now, expected }) => {
    expect(formatListDate(value, now)).toBe(expected);
  });

  it("defaults now to the current instant", () => {
    vi.useFakeTimers({ now: new Date(SAMPLE) });
    try {
      expect(formatListDate("2026-09-02T10:00:00Z")).toBe("Hier");
      expect(formatRelative("2026-09-03T08:00:00Z").replace(/\u00A0/gu, " ")).toBe("il y a 5 min");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("formatEventRange", () => {
  it("joins the two times with an en dash", () => {
    expect(formatEventRange("2026-09-03T08:00:00Z", "2026-09-03T09:30:00Z")).toBe("10:00 – 11:30");
  });
  it("says all day whatever the times", () => {
    expect(formatEventRange("2026-09-03T08:00:00Z", "2026-09-03T09:30:00Z", true)).toBe("Toute la journée");
    expect(formatEventRange("", "", true)).toBe("Toute la journée");
  });
});

describe("formatRelative", () => {
  const now = new Date(SAMPLE).getTime();
  const at = (seconds: number) => new Date(now + seconds * 1000);
  const clean = (s: string) => s.replace(/[\u00A0\u202F]/gu, " ");
  it.each([
    { d: 0, expected: "maintenant" },
    { d: -0.4, expected: "maintenant" },
    { d: -59, expected: "il y a 59 s" },
    { d: -60, expected: "il y a 1 min" },
    { d: -5 * 60, expected: "il y a 5 min" },
    { d: 2 * 3600, expected: "dans 2 h" },
    { d: -90 * 60, expected: "il y a 1 h" }, // -1.5 rounds toward +∞
    { d: 90 * 60, expected: "dans 2 h" },
    { d: -86_400, expected: "hier" },
    { d: 86_400, expected: "demain" },
    { d: -29 * 86_400, expected: "il y a 29 j" },
    { d: -90 * 86_400, expected: "il y a 3 m." },
    { d: -400 * 86_400, expected: "l’an dernier" },
    { d: 3 * 365 * 86_400, expected: "dans 3 a" },
  ])("$d s from now is $expected", ({ d, expected }) => {
    expect(clean(formatRelative(at(d), now))).toBe(expected);
  });

  it("rounds a half toward positive infinity", () => {
    // -2.5 h rounds to -2 h, +2.5 h to +3 h
    expect(clean(formatRelative(at(-2.5 * 3600), now))).toBe("il y a 2 h");
    expect(clean(formatRelative(at(2.5 * 3600), now))).toBe("dans 3 h");
  });
});

describe("formatDuration", () => {
  it.each([
    { m: 0, expected: "0 min" },
    { m: 45, expected: "45 min" },
    { m: 60, expected: "1 h" },
    { m: 65, expected: "1 h 05" },
    { m: 150, expected: "2 h 30" },
    { m: 23 * 60 + 59, expected: "23 h 59" },
    { m: 24 * 60, expected: "1 j" },
    { m: 36 * 60, expected: "2 j" },
    { m: 59 * 60, expected: "2 j" },
    { m: 60 * 60, expected: "3 j" },
  ])("$m minutes is $expected", ({ m, expected }) => {
    expect(formatDuration(m)).toBe(expected);
  });
});

describe("numbers", () => {
  it("groups in the French way and caps counts", () => {
    expect(formatNumber(1234567).replace(/\s/gu, " ")).toBe("1 234 567");
    expect(formatNumber(12.5)).toBe("12,5");
    expect(formatCount(999)).toBe("999");
    expect(formatCount(1000)).toBe("999+");
    expect(formatCount(0)).toBe("0");
  });
});

describe("initialsOf", () => {
  it.each([
    { name: "Alice", expected: "AL" },
    { name: "  marie dupont  ", expected: "MD" },
    { name: "Jean-Pierre Dupont", expected: "JD" },
    { name: "Anne Marie de la Tour", expected: "AT" },
    { name: "élodie", expected: "ÉL" },
    { name: "x", expected: "X" },
    { name: "", expected: "?" },
    { name: "  - -  ", expected: "?" },
  ])("$name gives $expected", ({ name, expected }) => {
    expect(initialsOf(name)).toBe(expected);
  });
});

describe("typographieFr", () => {
  it("puts one no-break space before high punctuation", () => {
    expect(typographieFr("Attention : prêt ? Oui !")).toBe(`Attention${NBSP}: prêt${NBSP}? Oui${NBSP}!`);
    expect(typographieFr("a   ; b")).toBe(`a${NBSP}; b`);
    expect(typographieFr(`déjà${NBSP}!`)).toBe(`déjà${NBSP}!`);
    expect(typographieFr("http://x.fr?q=1")).toBe("http://x.fr?q=1");
  });
});
