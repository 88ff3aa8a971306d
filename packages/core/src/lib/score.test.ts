import { describe, expect, it } from "vitest";
import { recencyBoost, scoreFields, scoreMatch } from "./score";

const NOW = Date.parse("2026-09-03T12:00:00.000Z");
const daysAgo = (n: number) => new Date(NOW - n * 86_400_000).toISOString();
const coverage = (needle: number, text: number) => 0.85 + 0.15 * Math.min(1, needle / text);

describe("scoreMatch tiers", () => {
  it.each([
    ["Devis", "devis", 1],
    ["Devis signé", "devis", 0.86 * coverage(5, 11)],
    ["Le devis", "devis", 0.72 * coverage(5, 8)],
    ["Prédevis", "devis", 0.5 * coverage(5, 8)],
    ["client du devis", "devis client", 0.62 * coverage(12, 15)],
    ["developpement visuel", "devis", 0.24 * coverage(5, 20)],
    ["abcdef", "ae", 0],
    ["", "x", 0],
    ["x", "", 0],
  ])("%j with %j", (haystack, needle, expected) => {
    expect(scoreMatch(haystack, needle)).toBeCloseTo(expected, 10);
  });

  it("prefers a word found after a space to the same letters inside a word", () => {
    expect(scoreMatch("xx devis", "devis")).toBeGreaterThan(scoreMatch("xxdevis", "devis"));
    // The second occurrence sits at a word boundary.
    expect(scoreMatch("prédevis et devis", "devis")).toBeCloseTo(0.72 * coverage(5, 17), 10);
  });

  it("treats an emoji before the occurrence as a boundary", () => {
    expect(scoreMatch("🎉devis", "devis")).toBeCloseTo(0.72 * coverage(5, 7), 10);
  });
});

describe("scoreFields", () => {
  it("lets words spread over several fields reach the floor", () => {
    const fields = [
      { text: "Devis", weight: 1 },
      { text: "Client", weight: 0.6 },
    ];
    expect(scoreFields(fields, "devis client")).toBe(0.45);
  });

  it("caps a field by its weight", () => {
    const body = scoreFields([{ text: "devis", weight: 0.3 }], "devis");
    const title = scoreFields([{ text: "devis", weight: 1 }], "devis");
    expect(body).toBeCloseTo(0.3, 10);
    expect(title).toBe(1);
    expect(scoreFields([{ text: "devis", weight: 7 }], "devis")).toBe(1);
  });

  it("gives 0 for an empty needle or no match", () => {
    expect(scoreFields([{ text: "devis", weight: 1 }], "  ")).toBe(0);
    expect(scoreFields([{ text: "devis", weight: 1 }, { text: "", weight: 1 }], "zzz")).toBe(0);
  });
});

describe("recency", () => {
  it.each([
    [daysAgo(0), 1],
    [daysAgo(90), 0.925],
    [daysAgo(180), 0.85 + 0.15 * 0.25],
    [new Date(NOW + 86_400_000 * 10).toISOString(), 1],
  ])("an exact match dated %s scores %d", (date, expected) => {
    expect(scoreMatch("Devis", "devis", { date, now: NOW })).toBeCloseTo(expected, 10);
  });

  it("leaves a zero match at zero and an undated one unchanged", () => {
    expect(scoreMatch("abc", "zzz", { date: daysAgo(0), now: NOW })).toBe(0);
    expect(scoreMatch("Devis", "devis", { date: null, now: NOW })).toBe(1);
  });

  it("recencyBoost halves at the half-life and reads nothing from a bad date", () => {
    expect(recencyBoost(daysAgo(30), NOW, 30)).toBeCloseTo(0.5, 10);
    expect(recencyBoost(daysAgo(1), NOW, 0)).toBeCloseTo(0.5, 10);
    expect(recencyBoost("pas une date", NOW)).toBe(0);
    expect(recencyBoost(null, NOW)).toBe(0);
  });

  it("keeps the recency weight within 0 and 1", () => {
    expect(scoreMatch("Devis", "devis", { date: daysAgo(90), now: NOW, recencyWeight: 2 })).toBeCloseTo(0.5, 10);
    expect(scoreMatch("Devis", "devis", { date: daysAgo(90), now: NOW, recencyWeight: -1 })).toBe(1);
  });
});
