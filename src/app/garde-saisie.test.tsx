// @vitest-environment jsdom
// Every dialog and panel that holds typed text, against the ways of losing it: its own close
// (Escape, "Annuler", "Fermer") and any move that would take it away with its screen (what the
// shortcuts, the palette, the tray, the history and quitting go through).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { prepareNativeEvents } from "@norvel/platform";
import { installFakeShell, settle, type FakeShell } from "../../packages/platform/src/test-support";
import { EventDetail } from "../modules/calendar/EventDetail";
import { NouvelEvenement } from "../modules/calendar/NouvelEvenement";
import { Partage } from "../modules/cloud/Partage";
import { ModifierContact } from "../modules/contacts/ModifierContact";
import { NouveauContact } from "../modules/contacts/NouveauContact";
import { calendarOf, contactOf, eventOf, nodeOf, ok, page, renderScreen, taskListOf, windowWidth } from "../modules/screen-test-support";
import { TasksModule } from "../modules/tasks/TasksModule";
import { sousGarde, useNavigation } from "./navigation";
import { repondreAuxDemandesDeQuitter } from "./quitter";

beforeEach(() => windowWidth(1600));
afterEach(cleanup);

type User = ReturnType<typeof userEvent.setup>;

interface Surface {
  readonly name: string;
  /** Renders it open; `onClose` is its own close. */
  readonly open: (onClose: () => void) => void;
  /** The field typed into. */
  readonly field: () => HTMLInputElement | HTMLTextAreaElement;
  readonly question: string;
  /** Its own way out, which asks too once something is typed (none for a field on the screen). */
  readonly close?: (user: User) => Promise<void>;
  /** Checks that it went once let go; by default, that its `onClose` was called. */
  readonly gone?: () => void;
}

const calendars = [calendarOf("perso", { name: "Personnel" })];
const escape = (user: User) => user.keyboard("{Escape}");
const button = (name: string) => (user: User) => user.click(screen.getAllByRole("button", { name }).at(-1)!);

const SURFACES: readonly Surface[] = [
  {
    name: "Nouvel événement",
    open: (onClose) => renderScreen(<NouvelEvenement open onClose={onClose} agendas={calendars} jour={new Date(2026, 8, 3)} creneau={null} />),
    field: () => screen.getByRole("textbox", { name: /Intitulé/ }),
    question: "Abandonner la saisie ?",
    close: escape,
  },
  {
    name: "Nouveau contact",
    open: (onClose) => renderScreen(<NouveauContact open onClose={onClose} />),
    field: () => screen.getByRole("textbox", { name: "Prénom" }),
    question: "Abandonner la saisie ?",
    close: button("Annuler"),
  },
  {
    name: "Modifier le contact",
    open: (onClose) => renderScreen(<ModifierContact contact={contactOf("c1", { jobTitle: "Artisane" })} onClose={onClose} />),
    field: () => screen.getByRole("textbox", { name: "Fonction" }),
    question: "Abandonner la saisie ?",
    close: escape,
  },
  {
    name: "Partager",
    open: (onClose) => renderScreen(<Partage noeud={nodeOf("f1", "devis.pdf")} onClose={onClose} />, { cloud: { listShares: async () => ok([]) } }),
    field: () => screen.getByLabelText("Mot de passe") as HTMLInputElement,
    question: "Abandonner ce partage ?",
    close: button("Fermer"),
  },
  {
    name: "Déplacer ce rendez-vous",
    open: (onClose) => {
      const event = eventOf("perso/a.ics", new Date(2026, 8, 3, 9), new Date(2026, 8, 3, 10), { title: "Chantier" });
      renderScreen(<EventDetail event={event} calendar={calendars[0]} colorOf={() => "#000"} own={new Set()} onClose={onClose} />);
      fireEvent.click(screen.getByRole("button", { name: "Déplacer" }));
    },
    field: () => within(screen.getByRole("form", { name: "Déplacer ce rendez-vous" })).getByLabelText("Début"),
    question: "Abandonner ce déplacement ?",
    close: button("Annuler"),
    gone: () => expect(screen.queryByRole("form", { name: "Déplacer ce rendez-vous" })).toBeNull(),
  },
  {
    name: "the tasks' add field",
    open: () =>
      renderScreen(<TasksModule />, { tasks: { listLists: async () => ok([taskListOf("l1")]), listTasks: async () => ok(page([])) } }),
    field: () => screen.getByRole("textbox", { name: "Ajouter une tâche" }),
    question: "Abandonner cette tâche ?",
  },
];

async function typeInto(user: User, field: HTMLInputElement | HTMLTextAreaElement) {
  if (field.type === "time") fireEvent.change(field, { target: { value: "11:00" } });
  else await user.type(field, "Relancer Dubois");
}

describe("what is typed in a dialog or a panel", () => {
  it.each(SURFACES)("in « $name » waits for one question before its close or any move", async (surface) => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    surface.open(onClose);
    const field = await waitFor(surface.field);
    await typeInto(user, field);
    const typed = field.value;
    const move = vi.fn();

    const refuse = async () => {
      const question = await screen.findByRole("dialog", { name: surface.question });
      await user.click(within(question).getByRole("button", { name: /^Continuer/ }));
      await waitFor(() => expect(screen.queryByRole("dialog", { name: surface.question })).toBeNull());
      expect(surface.field().value).toBe(typed);
    };
    act(() => sousGarde(move));
    await refuse();
    if (surface.close) {
      await surface.close(user);
      await refuse();
    }
    expect(move).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();

    act(() => sousGarde(move));
    const question = await screen.findByRole("dialog", { name: surface.question });
    await user.click(within(question).getByRole("button", { name: "Abandonner" }));
    expect(move).toHaveBeenCalledTimes(1);
    if (surface.gone) surface.gone();
    else if (surface.close) expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each(SURFACES)("in « $name », untouched, lets every move go at once", async (surface) => {
    const onClose = vi.fn();
    surface.open(onClose);
    await waitFor(surface.field);
    const move = vi.fn();
    act(() => sousGarde(move));
    expect(move).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog", { name: surface.question })).toBeNull();
  });
});

describe("two surfaces holding text", () => {
  it("each asks in turn before the move goes on", async () => {
    const user = userEvent.setup();
    renderScreen(
      <>
        <NouveauContact open onClose={() => undefined} />
        <Partage noeud={nodeOf("f1", "devis.pdf")} onClose={() => undefined} />
      </>,
      { cloud: { listShares: async () => ok([]) } },
    );
    await user.type(screen.getByRole("textbox", { name: "Prénom" }), "Jeanne");
    fireEvent.change(screen.getByLabelText("Mot de passe"), { target: { value: "secret" } });
    const move = vi.fn();
    act(() => sousGarde(move));
    for (const title of ["Abandonner la saisie ?", "Abandonner ce partage ?"]) {
      const question = await screen.findByRole("dialog", { name: title });
      expect(move).not.toHaveBeenCalled();
      await user.click(within(question).getByRole("button", { name: "Abandonner" }));
    }
    expect(move).toHaveBeenCalledTimes(1);
  });
});

describe("the tray's « Quitter »", () => {
  let shell: FakeShell | null = null;
  afterEach(() => {
    shell?.remove();
    shell = null;
    useNavigation.getState().forgetPlaces();
  });

  const quitAnswers = () => shell!.calls.filter((c) => c.cmd === "quitter").map((c) => c.args);

  it("is answered at once when nothing is held, after the question otherwise", async () => {
    shell = installFakeShell({ quitter: null });
    await prepareNativeEvents();
    const stop = repondreAuxDemandesDeQuitter();
    await settle();
    act(() => shell!.emit("norvel://quit-requested", null));
    await waitFor(() => expect(quitAnswers()).toEqual([{ retenu: false }]));

    const user = userEvent.setup();
    renderScreen(<NouveauContact open onClose={() => undefined} />);
    await user.type(screen.getByRole("textbox", { name: "Prénom" }), "Jeanne");
    act(() => shell!.emit("norvel://quit-requested", null));
    const question = await screen.findByRole("dialog", { name: "Abandonner la saisie ?" });
    await waitFor(() => expect(quitAnswers()).toEqual([{ retenu: false }, { retenu: true }]));
    await user.click(within(question).getByRole("button", { name: "Abandonner" }));
    await waitFor(() => expect(quitAnswers()).toEqual([{ retenu: false }, { retenu: true }, { retenu: false }]));
    stop();
  });
});
