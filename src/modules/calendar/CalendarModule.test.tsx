// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Attendee } from "@norvel/types";
import { poserIntention } from "../../app/intentions";
import { calendarOf, eventOf, ok, refused, renderScreen, USER, windowWidth } from "../screen-test-support";
import { CalendarModule } from "./CalendarModule";
import { eventsFitting } from "./MonthView";
import { NouvelEvenement } from "./NouvelEvenement";

// Thursday 3 September 2026, 10:00 local.
const NOW = new Date(2026, 8, 3, 10);
const at = (day: number, h: number, m = 0) => new Date(2026, 8, day, h, m);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  windowWidth(1400);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

/** The day column or cell of a local day, once drawn. */
const findDay = (key: string) =>
  waitFor(() => {
    const found = document.querySelector(`[data-day="${key}"]`);
    expect(found).not.toBeNull();
    return found as HTMLElement;
  });

const calendars = [calendarOf("perso", { name: "Personnel" }), calendarOf("equipe", { name: "Équipe", color: "#C6453F" })];

function screenWith(listEvents: (...args: never[]) => unknown, more: Record<string, (...args: never[]) => unknown> = {}) {
  return renderScreen(<CalendarModule />, {
    calendar: { listCalendars: async () => ok(calendars), listEvents, ...more },
  });
}

describe("CalendarModule", () => {
  it("asks the week, then the whole month grid, and shows three events a day with the rest counted", async () => {
    const five = [9, 10, 11, 12, 13].map((h) => eventOf(`Réunion ${h}h`, at(3, h), at(3, h, 30)));
    const rendered = screenWith(async () => ok(five));
    expect(await screen.findByRole("heading", { level: 1, name: "31 août – 6 septembre" })).toBeTruthy();
    await screen.findAllByRole("button", { name: /Réunion 9h/ });
    fireEvent.click(screen.getByRole("radio", { name: "Mois" }));
    expect(screen.getByRole("heading", { level: 1, name: "Septembre 2026" })).toBeTruthy();
    const cell = await findDay("2026-09-03");
    await waitFor(() => expect(within(cell).getAllByRole("button")).toHaveLength(3));
    expect(within(cell).getByText("+2 autres")).toBeTruthy();
    // A screen reader walks the grid week by week, each day named by its date and its count.
    const grid = screen.getByRole("grid", { name: "Mois" });
    const weeks = within(grid).getAllByRole("row").slice(1);
    expect(weeks.map((row) => within(row).getAllByRole("gridcell").length)).toEqual([7, 7, 7, 7, 7, 7]);
    expect(within(weeks[0]!).getByRole("gridcell", { name: /^jeudi 3 septembre, 5 événements Réunion 9h/ })).toBe(cell);
    expect(within(weeks[0]!).getByRole("gridcell", { name: "lundi 31 août, aucun événement" })).toBeTruthy();
    const ranges = rendered.callsTo("calendar", "listEvents").map(([r]) => r);
    expect(ranges).toEqual([
      { from: new Date(2026, 7, 31).toISOString(), to: new Date(2026, 8, 7).toISOString() },
      { from: new Date(2026, 7, 31).toISOString(), to: new Date(2026, 9, 12).toISOString() },
    ]);
  });

  it("draws an event on every day of the month it covers, an end at midnight covering no more", async () => {
    const events = [
      eventOf("Salon", at(3, 14), at(5, 10)),
      eventOf("Congés", at(7, 0), at(10, 0), { allDay: true }),
      eventOf("Veillée", at(11, 23), at(12, 0)),
    ];
    screenWith(async () => ok(events));
    await screen.findAllByRole("button", { name: /Salon/ });
    fireEvent.click(screen.getByRole("radio", { name: "Mois" }));
    const titles = async (day: number) => {
      const cell = await findDay(`2026-09-${String(day).padStart(2, "0")}`);
      return within(cell).queryAllByRole("button").map((b) => b.textContent);
    };
    const expected: [number, string[]][] = [
      [2, []], [3, ["Salon"]], [4, ["Salon"]], [5, ["Salon"]], [6, []],
      [7, ["Congés"]], [8, ["Congés"]], [9, ["Congés"]], [10, []],
      [11, ["Veillée"]], [12, []],
    ];
    await waitFor(async () => expect(await titles(4)).toEqual(["Salon"]));
    for (const [day, shown] of expected) expect(await titles(day), `le ${day}`).toEqual(shown);
  });

  it("shows the listing's error state when one calendar fails, and its retry loads the week", async () => {
    let attempts = 0;
    screenWith(async () =>
      ++attempts === 1 ? refused("upstream_unavailable", "L’agenda « Équipe » n’a pas répondu.") : ok([eventOf("Point", at(3, 9), at(3, 10))]),
    );
    const alert = await screen.findByRole("alert");
    expect(within(alert).getByRole("heading", { name: "Vos rendez-vous n’ont pas pu être chargés" })).toBeTruthy();
    expect(within(alert).getByText("L’agenda « Équipe » n’a pas répondu.")).toBeTruthy();
    fireEvent.click(within(alert).getByRole("button", { name: "Réessayer" }));
    expect(await screen.findByRole("button", { name: /Point/ })).toBeTruthy();
  });

  it("hides an unticked calendar's events in every view", async () => {
    screenWith(async () => ok([eventOf("Perso", at(3, 9), at(3, 10)), eventOf("Revue", at(3, 11), at(3, 12), { calendarId: "equipe" })]));
    await screen.findByRole("button", { name: /Revue/ });
    fireEvent.click(screen.getByRole("checkbox", { name: "Afficher Équipe" }));
    for (const view of ["Semaine", "Mois", "Agenda", "Jour"]) {
      fireEvent.click(screen.getByRole("radio", { name: view }));
      await screen.findAllByRole("button", { name: /Perso/ });
      expect(screen.queryByRole("button", { name: /Revue/ })).toBeNull();
    }
  });

  it("moves by period and comes back to today", async () => {
    screenWith(async () => ok([]));
    await screen.findByRole("heading", { level: 1, name: "31 août – 6 septembre" });
    fireEvent.click(screen.getByRole("button", { name: "Période suivante" }));
    expect(screen.getByRole("heading", { level: 1, name: "7 septembre – 13 septembre" })).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: "Jour" }));
    fireEvent.click(screen.getByRole("button", { name: "Période précédente" }));
    expect(screen.getByRole("heading", { level: 1, name: "9 septembre 2026" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Aujourd’hui" }));
    expect(screen.getByRole("heading", { level: 1, name: "3 septembre 2026" })).toBeTruthy();
  });

  it("opens the dialog on a drawn slot: a click sets an hour, a drag its bounds", async () => {
    screenWith(async () => ok([]));
    await screen.findByRole("heading", { level: 1, name: "31 août – 6 septembre" });
    const column = await findDay("2026-09-03");
    const y = (h: number, m: number) => ((h * 60 + m) / 60) * 48;
    fireEvent.pointerDown(column, { button: 0, clientY: y(14, 7), pointerId: 1 });
    fireEvent.pointerUp(column, { button: 0, clientY: y(14, 7), pointerId: 1 });
    let dialog = await screen.findByRole("dialog", { name: "Nouvel événement" });
    expect((within(dialog).getByLabelText("Début") as HTMLInputElement).value).toBe("14:00");
    expect((within(dialog).getByLabelText("Fin") as HTMLInputElement).value).toBe("15:00");
    expect((within(dialog).getByLabelText("Date") as HTMLInputElement).value).toBe("2026-09-03");
    fireEvent.click(within(dialog).getByRole("button", { name: "Annuler" }));
    fireEvent.pointerDown(column, { button: 0, clientY: y(16, 0), pointerId: 1 });
    fireEvent.pointerMove(column, { clientY: y(15, 0), pointerId: 1 });
    fireEvent.pointerUp(column, { button: 0, clientY: y(14, 30), pointerId: 1 });
    dialog = await screen.findByRole("dialog", { name: "Nouvel événement" });
    expect((within(dialog).getByLabelText("Début") as HTMLInputElement).value).toBe("14:30");
    expect((within(dialog).getByLabelText("Fin") as HTMLInputElement).value).toBe("16:00");
  });

  it("opens the dialog on the calendar.new intention", async () => {
    poserIntention({ type: "calendar.new" });
    screenWith(async () => ok([]));
    expect(await screen.findByRole("dialog", { name: "Nouvel événement" })).toBeTruthy();
  });

  it("details the selected event, publishes it to the assistant, and reports a refused meeting link", async () => {
    const event = eventOf("Revue de projet", at(3, 14), at(3, 15), {
      location: "Salle Lumière",
      description: "Ordre du jour",
      meetingUrl: "https://visio.norvel.test/revue",
      attendees: [
        { email: "paul@norvel.test", name: "Paul", status: "accepted", organizer: true, optional: false },
        { email: "lea@norvel.test", status: "declined", organizer: false, optional: false },
      ],
    });
    const rendered = screenWith(async () => ok([event]));
    rendered.openExternal.mockRejectedValueOnce(new Error("refusé"));
    fireEvent.click(await screen.findByRole("button", { name: /Revue de projet/ }));
    const panel = screen.getByRole("complementary", { name: "Revue de projet" });
    expect(within(panel).getByText("Salle Lumière")).toBeTruthy();
    expect(within(panel).getByText("organisateur")).toBeTruthy();
    expect(within(panel).getByText("lea@norvel.test")).toBeTruthy();
    expect(rendered.aiContext().entities).toEqual([
      { kind: "event", id: "Revue de projet", label: "Revue de projet", excerpt: "3 septembre 2026\n14:00 – 15:00\nSalle Lumière\nOrdre du jour" },
    ]);
    fireEvent.click(within(panel).getByRole("button", { name: "Rejoindre la réunion" }));
    expect(rendered.openExternal).toHaveBeenCalledWith("https://visio.norvel.test/revue");
    expect(await screen.findByText("Lien de réunion refusé")).toBeTruthy();
    fireEvent.click(within(panel).getByRole("button", { name: "Fermer le détail" }));
    expect(screen.queryByRole("complementary", { name: "Revue de projet" })).toBeNull();
  });

  it("names each day's piece of a whole-day event of three days by that day, in the week and the month", async () => {
    screenWith(async () => ok([eventOf("Séminaire", at(2, 0), at(5, 0), { allDay: true }), eventOf("Fête", at(4, 0), at(5, 0), { allDay: true })]));
    const expected = [
      "Séminaire, mercredi 2 septembre 2026, toute la journée, jour 1 sur 3",
      "Séminaire, jeudi 3 septembre 2026, toute la journée, jour 2 sur 3",
      "Séminaire, vendredi 4 septembre 2026, toute la journée, jour 3 sur 3",
    ];
    const names = () => screen.getAllByRole("button", { name: /^(Séminaire|Fête),/ }).map((b) => b.getAttribute("aria-label"));
    await screen.findAllByRole("button", { name: /^Séminaire,/ });
    // A whole day of one day is named as before.
    expect(names()).toEqual([...expected.slice(0, 2), expected[2], "Fête, vendredi 4 septembre 2026, toute la journée"]);
    fireEvent.click(screen.getByRole("radio", { name: "Mois" }));
    await findDay("2026-09-04");
    await waitFor(() => expect(names()).toEqual([...expected.slice(0, 2), expected[2], "Fête, vendredi 4 septembre 2026, toute la journée"]));
  });

  it("names each day by its date and each event by its day, its times, then its overlap, in every view", async () => {
    screenWith(async () =>
      ok([eventOf("Revue de projet", at(3, 9), at(3, 10)), eventOf("Appel fournisseur", at(3, 9, 30), at(3, 10, 30))]),
    );
    const revue = "Revue de projet, jeudi 3 septembre 2026, de 09:00 à 10:00";
    const thursday = await screen.findByRole("group", { name: "jeudi 3 septembre 2026" });
    expect(within(thursday).getByRole("button", { name: `${revue}, Chevauche un autre rendez-vous` })).toBeTruthy();
    expect(screen.getByRole("group", { name: "lundi 31 août 2026" })).toBeTruthy();
    // The head of a column is heard as its date, not as a bare number.
    expect(screen.getAllByText("jeudi 3 septembre 2026").some((el) => el.className.includes("sr-only"))).toBe(true);
    fireEvent.click(screen.getByRole("radio", { name: "Jour" }));
    fireEvent.click(screen.getByRole("button", { name: "Période précédente" }));
    fireEvent.click(screen.getByRole("button", { name: "Période suivante" }));
    const day = await screen.findByRole("group", { name: /^[a-z]+ \d+ [a-zéû]+ 2026$/ });
    expect(day).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: "Agenda" }));
    expect(await screen.findByRole("button", { name: revue })).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: "Mois" }));
    expect(within(await findDay("2026-09-03")).getByRole("button", { name: revue })).toBeTruthy();
  });

  it("opens the details over the view in a window without room beside it", async () => {
    windowWidth(1024);
    screenWith(async () => ok([eventOf("Revue de projet", at(3, 14), at(3, 15))]));
    fireEvent.click(await screen.findByRole("button", { name: /Revue de projet/ }));
    const panel = screen.getByRole("complementary", { name: "Revue de projet" });
    expect(panel.className).toMatch(/\babsolute\b/);
    fireEvent.click(within(panel).getByRole("button", { name: "Fermer le détail" }));
    expect(screen.queryByRole("complementary", { name: "Revue de projet" })).toBeNull();
  });

  /** An invitation of someone else's to the user, not answered yet. */
  const invitationOf = (id: string, title: string, mine: Attendee = { email: USER.email, status: "needs_action", organizer: false, optional: false }) =>
    eventOf(id, at(3, 16), at(3, 17), {
      title,
      attendees: [{ email: "paul@norvel.test", status: "accepted", organizer: true, optional: false }, mine],
    });

  it.each([1600, 900])("at %i px reaches « Nouvel événement » with one Tab from its title, before the grid's events", async (width) => {
    windowWidth(width);
    screenWith(async () => ok([9, 10, 11].map((h) => eventOf(`Réunion ${h}h`, at(3, h), at(3, h, 30)))));
    await screen.findAllByRole("button", { name: /Réunion 9h/ });
    const title = screen.getByRole("heading", { level: 1 });
    title.tabIndex = -1;
    title.focus();
    await userEvent.setup().tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Nouvel événement" }));
  });

  it("keeps the focus on the answer pressed while it goes out and once it is recorded", async () => {
    let status: Attendee["status"] = "needs_action";
    let release!: () => void;
    screenWith(async () => ok([invitationOf("perso/inv.ics", "Comité", { email: USER.email, status, organizer: false, optional: false })]), {
      respondToInvite: () =>
        new Promise((resolve) => {
          release = () => {
            status = "accepted";
            resolve(ok({ organizerTold: true }));
          };
        }),
    });
    fireEvent.click(await screen.findByRole("button", { name: /Comité/ }));
    const accept = within(screen.getByRole("group", { name: "Votre réponse" })).getByRole("button", { name: "Accepter" });
    accept.focus();
    fireEvent.click(accept);
    await waitFor(() => expect(accept.getAttribute("aria-busy")).toBe("true"));
    // A browser takes the focus away from a disabled button (jsdom does not): it stays enabled.
    expect((accept as HTMLButtonElement).disabled).toBe(false);
    expect(document.activeElement).toBe(accept);
    act(() => release());
    await waitFor(() =>
      expect(within(screen.getByRole("group", { name: "Votre réponse" })).getByRole("button", { name: "Accepter" }).getAttribute("aria-pressed")).toBe("true"),
    );
    expect(document.activeElement?.textContent).toBe("Accepter");
  });

  it("answers an invitation and shows a refused answer", async () => {
    const invitation = invitationOf("perso/inv.ics::2026-09-03", "Comité");
    let answers = 0;
    const rendered = screenWith(async () => ok([invitation]), {
      respondToInvite: async () => (++answers === 1 ? ok({ organizerTold: true }) : refused("conflict", "L’événement a changé ailleurs.")),
    });
    fireEvent.click(await screen.findByRole("button", { name: /Comité/ }));
    const group = screen.getByRole("group", { name: "Votre réponse" });
    expect(screen.queryByRole("button", { name: "Déplacer" })).toBeNull();
    fireEvent.click(within(group).getByRole("button", { name: "Accepter" }));
    expect(await screen.findByText("Réponse envoyée")).toBeTruthy();
    expect(rendered.callsTo("calendar", "respondToInvite")).toEqual([["perso/inv.ics::2026-09-03", "accepted"]]);
    await waitFor(() => expect(within(group).getByRole("button", { name: "Refuser" }).hasAttribute("disabled")).toBe(false));
    fireEvent.click(within(group).getByRole("button", { name: "Refuser" }));
    expect(await screen.findByText("L’événement a changé ailleurs.")).toBeTruthy();
  });

  it.each([
    {
      silence: "organizer-client",
      title: "Réponse enregistrée dans l’agenda",
      hint: "Le serveur ne prévient pas l’organisateur : son agenda se charge lui-même des réponses.",
    },
    {
      silence: "own-client",
      title: "Réponse enregistrée dans l’agenda",
      hint: "L’organisateur n’est pas prévenu : cette invitation confie la réponse à votre propre logiciel d’agenda, et NorvelSuite n’envoie pas de réponse par message.",
    },
    { silence: "same-answer", title: "Vous avez déjà répondu « Peut-être »", hint: "Rien n’a été envoyé : l’organisateur a déjà cette réponse." },
  ] as const)("says what became of an answer the server does not send ($silence)", async ({ silence, title, hint }) => {
    // Sent to another address of the user's, which the service marks as theirs.
    const invitation = invitationOf("perso/tb.ics", "Revue Thunderbird", { email: "a.martin@autre.test", status: "needs_action", organizer: false, optional: false, self: true });
    screenWith(async () => ok([invitation]), { respondToInvite: async () => ok({ organizerTold: false, silence }) });
    fireEvent.click(await screen.findByRole("button", { name: /Revue Thunderbird/ }));
    fireEvent.click(within(screen.getByRole("group", { name: "Votre réponse" })).getByRole("button", { name: "Peut-être" }));
    expect(await screen.findByText(title)).toBeTruthy();
    expect(screen.getByText(hint)).toBeTruthy();
    expect(screen.queryByText("Réponse envoyée")).toBeNull();
  });

  it("asks nothing of the server for the answer already given, and says so", async () => {
    const rendered = screenWith(async () =>
      ok([invitationOf("perso/inv.ics", "Comité", { email: USER.email, status: "declined", organizer: false, optional: false })]),
    );
    fireEvent.click(await screen.findByRole("button", { name: /Comité/ }));
    const refuse = within(screen.getByRole("group", { name: "Votre réponse" })).getByRole("button", { name: "Refuser" });
    expect(refuse.getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(refuse);
    expect(await screen.findByText("Vous avez déjà répondu « Refuser »")).toBeTruthy();
    expect(screen.queryByText("Réponse envoyée")).toBeNull();
    expect(rendered.callsTo("calendar", "respondToInvite")).toEqual([]);
  });

  it("offers no answer to a cancelled invitation", async () => {
    const cancelled = { ...invitationOf("perso/annule.ics", "Comité annulé"), status: "cancelled" as const };
    screenWith(async () => ok([cancelled]));
    fireEvent.click(await screen.findByRole("button", { name: /Comité annulé/ }));
    const panel = screen.getByRole("complementary", { name: "Comité annulé" });
    expect(within(panel).getByText("Annulé")).toBeTruthy();
    expect(within(panel).queryByRole("group", { name: "Votre réponse" })).toBeNull();
    expect(within(panel).queryByRole("button", { name: "Accepter" })).toBeNull();
  });

  it("names each participant's answer in words, « Peut-être » apart from no answer", async () => {
    const attendee = (email: string, name: string, status: Attendee["status"], organizer = false): Attendee => ({ email, name, status, organizer, optional: false });
    const meeting = eventOf("perso/copil.ics", at(3, 10), at(3, 11), {
      title: "Copil",
      attendees: [
        attendee("paul@norvel.test", "Paul Roux", "accepted", true),
        attendee("lea@norvel.test", "Léa Petit", "declined"),
        attendee("marc@norvel.test", "Marc Blanc", "tentative"),
        attendee("zoe@norvel.test", "", "needs_action"),
      ],
    });
    screenWith(async () => ok([meeting]));
    fireEvent.click(await screen.findByRole("button", { name: /Copil/ }));
    const list = within(screen.getByRole("region", { name: "Participants" })).getByRole("list");
    expect(within(list).getAllByRole("listitem").map((item) => item.textContent)).toEqual([
      "Paul Roux, organisateur, Accepté",
      "Léa Petit, Refusé",
      "Marc Blanc, Peut-être",
      "zoe@norvel.test, Sans réponse",
    ]);
  });

  it.each([
    { id: "perso/hebdo.ics::2026-09-04", day: 4, sent: "perso/hebdo.ics::2026-09-04" },
    // The first occurrence carries the series id: it is moved alone, by its instant (another
    // occurrence may share its day).
    { id: "perso/hebdo.ics", day: 3, sent: `perso/hebdo.ics::${at(3, 9).toISOString().replace(".000Z", "Z")}` },
  ])("moves one occurrence of a series alone ($id) and shows a refusal in the form", async ({ id, day, sent }) => {
    const occurrence = eventOf(id, at(day, 9), at(day, 10), { title: "Hebdo", recurrenceRule: "FREQ=WEEKLY" });
    let tries = 0;
    const rendered = screenWith(async () => ok([occurrence]), {
      updateEvent: async () => (++tries === 1 ? refused("conflict", "Cet événement a été modifié ailleurs entre-temps.") : ok(occurrence)),
    });
    fireEvent.click(await screen.findByRole("button", { name: /Hebdo/ }));
    fireEvent.click(screen.getByRole("button", { name: "Déplacer" }));
    const form = screen.getByRole("form", { name: "Déplacer ce rendez-vous" });
    expect(within(form).getByText(/Seule cette occurrence change/)).toBeTruthy();
    fireEvent.change(within(form).getByLabelText("Début"), { target: { value: "11:00" } });
    fireEvent.change(within(form).getByLabelText("Fin"), { target: { value: "12:00" } });
    fireEvent.click(within(form).getByRole("button", { name: "Enregistrer" }));
    expect(await within(form).findByRole("alert")).toHaveProperty("textContent", "Cet événement a été modifié ailleurs entre-temps.");
    fireEvent.click(within(form).getByRole("button", { name: "Enregistrer" }));
    expect(await screen.findByText("Rendez-vous déplacé")).toBeTruthy();
    expect(rendered.callsTo("calendar", "updateEvent")).toEqual([
      [sent, { start: at(day, 11).toISOString(), end: at(day, 12).toISOString() }],
      [sent, { start: at(day, 11).toISOString(), end: at(day, 12).toISOString() }],
    ]);
  });
});

describe("eventsFitting", () => {
  // A cell's padding and day number take 33 px, an event's line 22, the "+n autres" line 18.
  it.each([
    [5, null, 3],
    [2, 100, 2],
    [3, 99, 3],
    [3, 98, 2],
    [5, 117, 3],
    [5, 116, 2],
    [5, 80, 1],
    [5, 50, 0],
    [0, 40, 0],
  ])("shows %i events in a cell %s px tall as %i, the count of the others kept in sight", (count, height, shown) => {
    expect(eventsFitting(count, height)).toBe(shown);
  });
});

describe("NouvelEvenement", () => {
  const open = (agendas = calendars, answers: Record<string, (...args: never[]) => unknown> = {}) =>
    renderScreen(<NouvelEvenement open onClose={() => undefined} agendas={agendas} jour={at(3, 0)} creneau={null} />, {
      calendar: answers,
    });

  it("offers nothing to write to when no calendar is writable", () => {
    open([calendarOf("ro", { writable: false })]);
    expect(screen.getByText(/Aucun de vos agendas n’accepte l’écriture/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Ajouter" }).hasAttribute("disabled")).toBe(true);
  });

  it("proposes the next hour, and an event from 23:00 ends at the midnight that closes the day", async () => {
    vi.setSystemTime(at(3, 22, 10));
    const rendered = open(calendars, { createEvent: async () => ok(eventOf("x", at(3, 23), at(4, 0))) });
    expect((screen.getByLabelText("Début") as HTMLInputElement).value).toBe("23:00");
    expect((screen.getByLabelText("Fin") as HTMLInputElement).value).toBe("00:00");
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: /Intitulé/ }));
    fireEvent.click(screen.getByRole("button", { name: "Ajouter" }));
    expect(screen.getByRole("alert").textContent).toBe("Donnez un intitulé au rendez-vous.");
    fireEvent.change(screen.getByRole("textbox", { name: /Intitulé/ }), { target: { value: "Astronomie" } });
    // A start moved to 22:00 keeps the midnight end: it still comes after.
    fireEvent.change(screen.getByLabelText("Début"), { target: { value: "22:00" } });
    expect((screen.getByLabelText("Fin") as HTMLInputElement).value).toBe("00:00");
    fireEvent.change(screen.getByLabelText("Début"), { target: { value: "23:00" } });
    fireEvent.click(screen.getByRole("button", { name: "Ajouter" }));
    await waitFor(() => expect(rendered.callsTo("calendar", "createEvent")).toHaveLength(1));
    expect(rendered.callsTo("calendar", "createEvent")[0]![0]).toMatchObject({
      start: at(3, 23).toISOString(),
      end: at(4, 0).toISOString(),
      allDay: false,
    });
  });

  it("after 23:00 proposes tomorrow's first hour; an end not after its start is refused unless the whole day is ticked", async () => {
    vi.setSystemTime(at(3, 23, 10));
    const rendered = open(calendars, { createEvent: async () => ok(eventOf("x", at(4, 0), at(5, 0))) });
    expect((screen.getByLabelText("Date") as HTMLInputElement).value).toBe("2026-09-04");
    expect((screen.getByLabelText("Début") as HTMLInputElement).value).toBe("00:00");
    expect((screen.getByLabelText("Fin") as HTMLInputElement).value).toBe("01:00");
    fireEvent.change(screen.getByRole("textbox", { name: /Intitulé/ }), { target: { value: "Astronomie" } });
    for (const [start, end] of [["00:00", "00:00"], ["10:00", "09:00"]] as const) {
      fireEvent.change(screen.getByLabelText("Début"), { target: { value: start } });
      fireEvent.change(screen.getByLabelText("Fin"), { target: { value: end } });
      fireEvent.click(screen.getByRole("button", { name: "Ajouter" }));
      expect(screen.getByRole("alert").textContent).toBe("La fin doit venir après le début.");
    }
    fireEvent.click(screen.getByRole("checkbox", { name: "Journée entière" }));
    expect(screen.queryByLabelText("Début")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Ajouter" }));
    await waitFor(() => expect(rendered.callsTo("calendar", "createEvent")).toHaveLength(1));
  });

  it("moves the end with a start that passes it, and creates a weekly event with its invitees", async () => {
    const rendered = open(calendars, { createEvent: async () => ok(eventOf("x", at(3, 9), at(3, 10))) });
    const user = userEvent.setup({ advanceTimers: () => undefined });
    fireEvent.change(screen.getByLabelText("Début"), { target: { value: "09:00" } });
    fireEvent.change(screen.getByLabelText("Fin"), { target: { value: "09:30" } });
    fireEvent.change(screen.getByLabelText("Début"), { target: { value: "10:00" } });
    expect((screen.getByLabelText("Fin") as HTMLInputElement).value).toBe("11:00");
    fireEvent.change(screen.getByLabelText("Début"), { target: { value: "09:30" } });
    expect((screen.getByLabelText("Fin") as HTMLInputElement).value).toBe("11:00");
    await user.type(screen.getByRole("textbox", { name: /Intitulé/ }), "  Point d’équipe ");
    await user.selectOptions(screen.getByRole("combobox", { name: "Agenda" }), "equipe");
    await user.selectOptions(screen.getByRole("combobox", { name: "Répétition" }), "Toutes les semaines");
    await user.type(screen.getByRole("textbox", { name: "Invités" }), "paul@norvel.test, lea@norvel.test");
    await user.type(screen.getByRole("textbox", { name: "Lieu" }), "{Enter}");
    await waitFor(() => expect(rendered.callsTo("calendar", "createEvent")).toHaveLength(1));
    expect(rendered.callsTo("calendar", "createEvent")[0]).toEqual([
      {
        calendarId: "equipe",
        title: "Point d’équipe",
        start: at(3, 9, 30).toISOString(),
        end: at(3, 11).toISOString(),
        allDay: false,
        recurrenceRule: "FREQ=WEEKLY",
        attendeeEmails: ["paul@norvel.test", "lea@norvel.test"],
      },
    ]);
    expect(await screen.findByText("Rendez-vous ajouté")).toBeTruthy();
  });

  it("refuses an invitee that is not an address and shows the service's refusal", async () => {
    open(calendars, { createEvent: async () => refused("forbidden", "L’agenda « Personnel » est en lecture seule.") });
    fireEvent.change(screen.getByRole("textbox", { name: /Intitulé/ }), { target: { value: "Visite" } });
    fireEvent.change(screen.getByRole("textbox", { name: "Invités" }), { target: { value: "paul" } });
    fireEvent.click(screen.getByRole("button", { name: "Ajouter" }));
    expect(screen.getByRole("alert").textContent).toBe("L’adresse « paul » n’est pas une adresse e-mail.");
    fireEvent.change(screen.getByRole("textbox", { name: "Invités" }), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Ajouter" }));
    expect(await screen.findByText("L’agenda « Personnel » est en lecture seule.")).toBeTruthy();
  });

  it("finds the free slots common to the invitees and takes the one chosen", async () => {
    const rendered = open(calendars, {
      findFreeSlots: async () => ok([{ start: at(4, 14).toISOString(), end: at(4, 15).toISOString() }]),
    });
    fireEvent.change(screen.getByRole("textbox", { name: "Invités" }), { target: { value: "paul@norvel.test" } });
    fireEvent.click(screen.getByRole("button", { name: "Trouver un créneau libre" }));
    const slots = await screen.findByRole("group", { name: "Créneaux libres" });
    await act(async () => {
      fireEvent.click(within(slots).getByRole("button", { name: /vendredi 4 septembre, 14:00 – 15:00/ }));
    });
    expect((screen.getByLabelText("Date") as HTMLInputElement).value).toBe("2026-09-04");
    expect((screen.getByLabelText("Début") as HTMLInputElement).value).toBe("14:00");
    const [query] = rendered.callsTo("calendar", "findFreeSlots")[0] as [Record<string, unknown>];
    expect(query).toEqual({
      from: NOW.toISOString(),
      to: at(10, 0).toISOString(),
      durationMinutes: 60,
      attendeeEmails: ["paul@norvel.test"],
      workingHoursOnly: true,
    });
  });
});
