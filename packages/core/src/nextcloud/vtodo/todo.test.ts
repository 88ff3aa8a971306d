// VTODO reading and writing, with the X-NORVEL-* properties and the lines the model does not carry.
import { describe, expect, it } from "vitest";
import { parseContentLine, unfoldLines } from "../ical/lines";
import { buildTodoCalendar, draftFromTodo, readTodos, type ICalTodoDraft } from "./todo";

const ZONE = { defaultTimeZone: "Europe/Paris" };

function file(...todos: string[][]): string {
  return ["BEGIN:VCALENDAR", "VERSION:2.0", ...todos.flatMap((lines) => ["BEGIN:VTODO", ...lines, "END:VTODO"]), "END:VCALENDAR", ""].join("\r\n");
}

const OTHER_CLIENT = file([
  "UID:t1",
  "DTSTAMP:20260901T080000Z",
  "SUMMARY:  Préparer le devis  ",
  "DESCRIPTION:Voir\\, avec Paul",
  "STATUS:in-process",
  "PRIORITY:12",
  "PERCENT-COMPLETE:140",
  "DUE;VALUE=DATE:20260915",
  "DTSTART;VALUE=DATE:20260910",
  "DURATION:P5D",
  "RELATED-TO;RELTYPE=SIBLING:t0",
  "RELATED-TO:parent-1",
  "RELATED-TO;RELTYPE=PARENT:parent-2",
  "CATEGORIES:Client,Urgent",
  "CLASS:CONFIDENTIAL",
  "X-APPLE-SORT-ORDER:12",
  "X-NORVEL-ASSIGNEE: paul ",
  "X-NORVEL-ORIGIN-KIND:email",
  "X-NORVEL-ORIGIN-REF:msg-42",
  "X-NORVEL-ORIGIN-LABEL: ",
  "SEQUENCE:-3",
  "BEGIN:VALARM",
  "ACTION:DISPLAY",
  "TRIGGER;VALUE=DATE-TIME:20260914T070000Z",
  "END:VALARM",
  "BEGIN:VALARM",
  "TRIGGER;RELATED=END:-PT1H",
  "END:VALARM",
  "BEGIN:VALARM",
  "TRIGGER:20260913T070000Z",
  "X-KEEP:1",
  "END:VALARM",
  "BEGIN:VALARM",
  "TRIGGER:plus tard",
  "END:VALARM",
]);

describe("reading tasks", () => {
  it("reads every field as the server's task application writes them", () => {
    const [todo] = readTodos(OTHER_CLIENT, ZONE);
    expect(todo).toMatchObject({
      uid: "t1",
      summary: "Préparer le devis",
      description: "Voir, avec Paul",
      status: "IN-PROCESS",
      priority: 9,
      percentComplete: 100,
      due: { iso: "2026-09-14T22:00:00.000Z", date: true },
      parentUid: "parent-1",
      reminders: ["2026-09-14T07:00:00.000Z", "2026-09-14T21:00:00.000Z", "2026-09-13T07:00:00.000Z"],
      assignee: "paul",
      origin: { kind: "email", refId: "msg-42" },
      lastModified: "2026-09-01T08:00:00.000Z",
      created: null,
      sequence: 0,
    });
    expect(todo!.unknownComponents).toEqual(["BEGIN:VALARM", "TRIGGER:plus tard", "END:VALARM"]);
  });

  it.each([
    { lines: ["STATUS:COMPLETED"], status: "COMPLETED" },
    { lines: ["STATUS:cancelled"], status: "CANCELLED" },
    { lines: ["STATUS:DONE"], status: "NEEDS-ACTION" },
  ])("reads $lines as $status", ({ lines, status }) => {
    expect(readTodos(file(["UID:s", ...lines]), ZONE)[0]?.status).toBe(status);
  });

  it("drops a relative reminder of a task without due date, and tasks without uid", () => {
    const todos = readTodos(file(["UID:a", "BEGIN:VALARM", "TRIGGER:-PT15M", "END:VALARM"], ["SUMMARY:sans uid"], ["UID:  "]), ZONE);
    expect(todos.map((t) => [t.uid, t.reminders])).toEqual([["a", []]]);
  });

  it("takes the tasks of the roots and their children only", () => {
    const nested = "BEGIN:VTODO\r\nUID:root\r\nEND:VTODO\r\nBEGIN:VCALENDAR\r\nBEGIN:X\r\nBEGIN:VTODO\r\nUID:deep\r\nEND:VTODO\r\nEND:X\r\nEND:VCALENDAR";
    expect(readTodos(nested, ZONE).map((t) => t.uid)).toEqual(["root"]);
  });
});

const DRAFT: ICalTodoDraft = {
  uid: "t9",
  summary: " Appeler ",
  description: "  ",
  status: "COMPLETED",
  priority: 3.4,
  due: "2026-09-15T16:00:00.000Z",
  dueAllDay: false,
  completed: "2026-09-14T10:00:00.000Z",
  percentComplete: 100.4,
  parentUid: "p1",
  recurrenceRule: " FREQ=WEEKLY ",
  reminders: ["2026-09-15T15:00:00.000Z", "pas une date"],
  assignee: "paul",
  origin: { kind: "event", refId: "ev-1", label: "Réunion; lundi" },
  created: "2026-09-01T08:00:00.000Z",
  dtstamp: "2026-09-14T10:00:00.000Z",
  sequence: 4,
  timeZone: "Europe/Paris",
};

function vtodoLines(text: string, index = 0): string[] {
  const lines = unfoldLines(text);
  const starts = lines.flatMap((l, i) => (l === "BEGIN:VTODO" ? [i] : []));
  const start = starts[index]!;
  return lines.slice(start, lines.indexOf("END:VTODO", start) + 1);
}

describe("writing tasks", () => {
  it("writes the properties in order, reminders always absolute", () => {
    expect(vtodoLines(buildTodoCalendar(DRAFT))).toEqual([
      "BEGIN:VTODO",
      "UID:t9",
      "DTSTAMP:20260914T100000Z",
      "SUMMARY:Appeler",
      "STATUS:COMPLETED",
      "DUE:20260915T160000Z",
      "COMPLETED:20260914T100000Z",
      "PRIORITY:3",
      "PERCENT-COMPLETE:100",
      "RELATED-TO;RELTYPE=PARENT:p1",
      "RRULE:FREQ=WEEKLY",
      "X-NORVEL-ASSIGNEE:paul",
      "X-NORVEL-ORIGIN-KIND:event",
      "X-NORVEL-ORIGIN-REF:ev-1",
      "X-NORVEL-ORIGIN-LABEL:Réunion\\; lundi",
      "CREATED:20260901T080000Z",
      "LAST-MODIFIED:20260914T100000Z",
      "SEQUENCE:4",
      "BEGIN:VALARM",
      "ACTION:DISPLAY",
      "DESCRIPTION:Appeler",
      "TRIGGER;VALUE=DATE-TIME:20260915T150000Z",
      "END:VALARM",
      "END:VTODO",
    ]);
  });

  it("leaves out an absent priority and blank values, and names a blank reminder 'Rappel'", () => {
    const lines = vtodoLines(
      buildTodoCalendar({ ...DRAFT, summary: " ", priority: 0, percentComplete: null, origin: null, assignee: " ", recurrenceRule: null, parentUid: null, due: "2026-09-14T22:00:00Z", dueAllDay: true }),
    );
    expect(lines.filter((l) => /^(SUMMARY|PRIORITY|PERCENT|X-NORVEL|RRULE|RELATED)/.test(l))).toEqual([]);
    expect(lines).toContain("DUE;VALUE=DATE:20260915");
    expect(lines).toContain("DESCRIPTION:Rappel");
  });

  it("keeps another client's lines on a rewrite, its other tasks in the file too", () => {
    const [first] = readTodos(OTHER_CLIENT, ZONE);
    const neighbour = readTodos(file(["UID:n1", "SUMMARY:Voisine", "X-OTHER:garde", "GEO:48.85;2.35"]), ZONE)[0]!;
    const text = buildTodoCalendar({ ...draftFromTodo(first!), status: "COMPLETED", dtstamp: DRAFT.dtstamp }, [draftFromTodo(neighbour)]);
    const main = vtodoLines(text);
    for (const kept of [
      "DTSTART;VALUE=DATE:20260910",
      "RELATED-TO;RELTYPE=SIBLING:t0",
      "CATEGORIES:Client,Urgent",
      "CLASS:CONFIDENTIAL",
      "X-APPLE-SORT-ORDER:12",
      "TRIGGER:plus tard",
    ]) {
      expect(main).toContain(kept);
    }
    expect(main.filter((l) => l.startsWith("RELATED-TO"))).toEqual(["RELATED-TO;RELTYPE=PARENT:parent-1", "RELATED-TO;RELTYPE=SIBLING:t0"]);
    expect(main.some((l) => l.startsWith("DURATION"))).toBe(false);
    expect(main).toContain("DUE;VALUE=DATE:20260915");
    expect(vtodoLines(text, 1)).toEqual(expect.arrayContaining(["UID:n1", "X-OTHER:garde", "GEO:48.85;2.35"]));
    expect(readTodos(text, ZONE).map((t) => [t.uid, t.status])).toEqual([
      ["t1", "COMPLETED"],
      ["n1", "NEEDS-ACTION"],
    ]);
  });

  it("writes no line break in values written without escaping", () => {
    const text = buildTodoCalendar({ ...DRAFT, uid: "u\r\nX-A:1", parentUid: "p\nX-B:1", recurrenceRule: "FREQ=DAILY\r\nX-C:1", summary: "a\nb" });
    const names = unfoldLines(text).map((l) => parseContentLine(l)?.name);
    expect(names.filter((n) => n?.startsWith("X-") && !n.startsWith("X-NORVEL"))).toEqual([]);
    expect(unfoldLines(text)).toContain("SUMMARY:a\\nb");
  });
});
