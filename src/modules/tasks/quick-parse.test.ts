import { describe, expect, it } from "vitest";
import { parseQuickTask } from "./quick-parse";

// Friday 4 September 2026, 20:30 local: past 18:00, so "aujourd’hui" is already behind.
const FRIDAY = new Date(2026, 8, 4, 20, 30);
const dueOn = (day: number, month = 8) => new Date(2026, month, day, 18, 0, 0).toISOString();
const at = (day: number, hours: number, minutes: number) => new Date(2026, 8, day, hours, minutes, 0).toISOString();

describe("parseQuickTask", () => {
  it.each([
    { text: "Relancer le client !urgent vendredi", title: "Relancer le client", priority: "urgent", dueAt: dueOn(11) },
    { text: "Acheter du pain !haute", title: "Acheter du pain", priority: "high", dueAt: null },
    { text: "Payer !peutetre demain", title: "Payer !peutetre", priority: "none", dueAt: dueOn(5) },
    { text: "!Basse ranger le bureau", title: "ranger le bureau", priority: "low", dueAt: null },
    { text: "Écrire !normale !urgent", title: "Écrire !urgent", priority: "normal", dueAt: null },
    { text: "Réserver salle!urgent", title: "Réserver salle!urgent", priority: "none", dueAt: null },
    { text: "Préparer le lendemain", title: "Préparer le lendemain", priority: "none", dueAt: null },
    { text: "Appel après-demain", title: "Appel", priority: "none", dueAt: dueOn(6) },
    { text: "Appel apres-demain", title: "Appel", priority: "none", dueAt: dueOn(6) },
    { text: "Appeler Anne aujourd’hui", title: "Appeler Anne", priority: "none", dueAt: dueOn(4) },
    { text: "Appeler Anne AUJOURD'HUI  ", title: "Appeler Anne", priority: "none", dueAt: dueOn(4) },
    { text: "Appeler mardi", title: "Appeler", priority: "none", dueAt: dueOn(8) },
    { text: "Réunion du mardi matin", title: "Réunion du mardi matin", priority: "none", dueAt: null },
    { text: "Courses samedi", title: "Courses", priority: "none", dueAt: dueOn(5) },
    { text: "Appeler Paul demain 9h", title: "Appeler Paul", priority: "none", dueAt: at(5, 9, 0) },
    { text: "Appeler Paul demain à 9h30", title: "Appeler Paul", priority: "none", dueAt: at(5, 9, 30) },
    { text: "Point !haute vendredi 14:05", title: "Point", priority: "high", dueAt: at(11, 14, 5) },
    { text: "Relever le courrier aujourd’hui 8h", title: "Relever le courrier", priority: "none", dueAt: at(4, 8, 0) },
    { text: "Appeler Paul 9h", title: "Appeler Paul 9h", priority: "none", dueAt: null },
    { text: "Appeler Paul demain 25h", title: "Appeler Paul demain 25h", priority: "none", dueAt: null },
    { text: "Appeler Paul demain 9h75", title: "Appeler Paul demain 9h75", priority: "none", dueAt: null },
    { text: "Réunion du mardi 10h matin", title: "Réunion du mardi 10h matin", priority: "none", dueAt: null },
    { text: "   a   b   ", title: "a b", priority: "none", dueAt: null },
    { text: "demain", title: "", priority: "none", dueAt: dueOn(5) },
  ])("$text", ({ text, ...expected }) => {
    expect(parseQuickTask(text, FRIDAY)).toEqual(expected);
  });
});
