// Task ids, list addresses, priorities and the lists' fallback colours.
import { describe, expect, it } from "vitest";
import { couleurDeListe, decomposerId, segmentPourListe, taskId } from "./ids";
import { priorityOf } from "./service";

describe("task ids", () => {
  it.each([
    { id: taskId("perso", "a b.ics", "uid:1/x"), expected: { listId: "perso", fileName: "a b.ics", uid: "uid:1/x" } },
    { id: "perso/old.ics", expected: { listId: "perso", fileName: "old.ics", uid: null } },
    { id: "perso/f::g.ics::u", expected: { listId: "perso", fileName: "f::g.ics", uid: "u" } },
    { id: "perso/f.ics::", expected: { listId: "perso", fileName: "f.ics", uid: "" } },
    { id: "perso/f.ics::%", expected: undefined },
    { id: "perso/::u", expected: undefined },
    { id: "perso/..::u", expected: undefined },
    { id: "perso/.", expected: undefined },
    { id: "perso/a/b.ics", expected: { listId: "perso", fileName: "a/b.ics", uid: null } },
    { id: "/f.ics", expected: undefined },
    { id: "perso/", expected: undefined },
    { id: "sans-barre", expected: undefined },
  ])("decomposes $id", ({ id, expected }) => {
    expect(decomposerId(id)).toEqual(expected);
  });

  it("never puts ':' in the encoded uid", () => {
    expect(taskId("l", "f.ics", "a::b")).toBe("l/f.ics::a%3A%3Ab");
  });
});

describe("list addresses and colours", () => {
  it.each([
    ["Chantiers été", "chantiers-ete-1a2b3c4d"],
    ["!!!", "liste-1a2b3c4d"],
    ["  Œuvres d’art / 2026  ", "uvres-d-art-2026-1a2b3c4d"],
    ["x".repeat(60), `${"x".repeat(40)}-1a2b3c4d`],
  ])("segmentPourListe(%j) is %s", (name, segment) => {
    expect(segmentPourListe(name, "1a2b3c4d")).toBe(segment);
  });

  it("gives a list name one lasting colour of its own palette", () => {
    const palette = ["#8B1A1A", "#1F6F5C", "#2E5AAC", "#8A5A0B", "#5B3A8E", "#0F6E7C"];
    expect(couleurDeListe("A")).toBe(palette[65 % 6]);
    expect(couleurDeListe("")).toBe(palette[0]);
    expect(palette).toContain(couleurDeListe("Courses d’été 😀".repeat(200)));
  });

  it.each([
    [0, "none"],
    [-1, "none"],
    [1, "urgent"],
    [2, "high"],
    [4, "high"],
    [5, "normal"],
    [6, "low"],
    [9, "low"],
  ])("PRIORITY %i reads as %s", (value, priority) => {
    expect(priorityOf(value)).toBe(priority);
  });
});
