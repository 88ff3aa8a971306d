// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { Contact } from "@norvel/types";
import { poserIntention } from "../../app/intentions";
import { useNavigation } from "../../app/navigation";
import { contactOf, ok, page, refused, renderScreen, windowWidth } from "../screen-test-support";
import { ContactsModule } from "./ContactsModule";

beforeEach(() => windowWidth(1400));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const PIXEL = "data:image/png;base64,iVBORw0KGgo=";

const book: Contact[] = [
  contactOf("anne", {
    firstName: "Anne",
    lastName: "Moreau",
    displayName: "Anne Moreau",
    company: "Durand & Fils",
    jobTitle: "Acheteuse",
    emails: [{ label: "Professionnel", address: "anne@durand.test" }],
    phones: [{ label: "Mobile", number: "+33 6 12 34 56 78" }],
    notes: "Préfère le matin",
    groups: ["Clients"],
    favorite: true,
    avatarUrl: "https://tracker.example/pixel.png",
  }),
  contactOf("eric", { firstName: "Éric", lastName: "Étienne", displayName: "Éric Étienne", avatarUrl: PIXEL }),
  contactOf("acme", { displayName: "Bâtiments Réunis", company: "Bâtiments Réunis" }),
  contactOf("nobody", { displayName: "" }),
];

function contactsScreen(list: (...args: never[]) => unknown, more: Record<string, (...args: never[]) => unknown> = {}) {
  return renderScreen(<ContactsModule />, { contacts: { list, ...more } });
}

describe("ContactsModule", () => {
  it("files contacts under letters in French order and shows the first one's card", async () => {
    contactsScreen(async () => page(book));
    const list = await screen.findByRole("navigation", { name: "Contacts" });
    const headings = (await within(list).findAllByRole("heading")).map((h) => h.textContent);
    expect(headings).toEqual(["?", "B", "É", "M"]);
    expect(within(within(list).getByRole("region", { name: "B" })).getByRole("button", { name: /Bâtiments Réunis/ })).toBeTruthy();
    expect(within(list).getByText("Acheteuse — Durand & Fils")).toBeTruthy();
    // Nothing chosen yet: the first of the page.
    expect(screen.getByRole("article", { name: "Anne Moreau" })).toBeTruthy();
  });

  it("shows only photos carried inside the card, never one fetched from an address", async () => {
    const rendered = contactsScreen(async () => page(book));
    await screen.findByRole("button", { name: /Anne Moreau/ });
    const sources = [...rendered.container.ownerDocument.querySelectorAll("img")].map((img) => img.getAttribute("src"));
    expect(sources).toContain(PIXEL);
    expect(sources.some((src) => src?.startsWith("http"))).toBe(false);
  });

  it("asks the service for the search and the group chosen", async () => {
    const rendered = contactsScreen(async () => page(book));
    await screen.findByRole("button", { name: /Anne Moreau/ });
    fireEvent.click(screen.getByRole("button", { name: "Favoris" }));
    fireEvent.click(screen.getByRole("button", { name: "Clients" }));
    fireEvent.change(screen.getByRole("searchbox", { name: "Rechercher un contact" }), { target: { value: "  dur " } });
    await waitFor(() =>
      expect(rendered.callsTo("contacts", "list").map(([q]) => q)).toEqual([
        { limit: 300 },
        { favoritesOnly: true, limit: 300 },
        { group: "Clients", limit: 300 },
        { search: "dur", group: "Clients", limit: 300 },
      ]),
    );
  });

  it("says when nothing matches and clears the search", async () => {
    contactsScreen(async (query: { search?: string }) => page(query.search ? [] : book));
    await screen.findByRole("button", { name: /Anne Moreau/ });
    const field = screen.getByRole("searchbox", { name: "Rechercher un contact" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "Zoé" } });
    expect(await screen.findByText("Aucun contact ne correspond à « Zoé »")).toBeTruthy();
    fireEvent.click(within(screen.getByRole("navigation", { name: "Contacts" })).getByRole("button", { name: "Effacer la recherche" }));
    expect(field.value).toBe("");
    expect(await screen.findByRole("button", { name: /Anne Moreau/ })).toBeTruthy();
  });

  it("shows a failing book as an error with its retry, never as an empty one", async () => {
    let attempts = 0;
    contactsScreen(async () => (++attempts === 1 ? refused("upstream_unavailable", "Le carnet n’a pas répondu.") : page(book)));
    const alert = await screen.findByRole("alert");
    expect(within(alert).getByText("Votre carnet n’a pas pu être chargé")).toBeTruthy();
    expect(screen.queryByText("Aucun contact")).toBeNull();
    fireEvent.click(within(alert).getByRole("button", { name: "Réessayer" }));
    expect(await screen.findByRole("button", { name: /Anne Moreau/ })).toBeTruthy();
  });

  it("writes to a contact, calls them, copies a number and publishes the card to the assistant", async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
    const rendered = contactsScreen(async () => page(book));
    fireEvent.click(await screen.findByRole("button", { name: /Anne Moreau/ }));
    const card = screen.getByRole("article", { name: "Anne Moreau" });
    expect(within(card).getByText("Préfère le matin")).toBeTruthy();
    expect(within(card).getByText("Clients")).toBeTruthy();
    expect(rendered.aiContext().entities).toEqual([
      { kind: "contact", id: "anne", label: "Anne Moreau", excerpt: "Durand & Fils\nAcheteuse\nanne@durand.test\nPréfère le matin" },
    ]);
    fireEvent.click(within(card).getByRole("button", { name: "Appeler" }));
    expect(rendered.openExternal).toHaveBeenCalledWith("tel:+33612345678");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await act(async () => {
      fireEvent.click(within(card).getByRole("button", { name: "Copier +33 6 12 34 56 78" }));
    });
    expect(writeText).toHaveBeenCalledWith("+33 6 12 34 56 78");
    expect(within(card).getByText("Copié")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1400));
    expect(within(card).queryByText("Copié")).toBeNull();
    vi.useRealTimers();
    fireEvent.click(within(card).getByRole("button", { name: "Envoyer un message" }));
    expect(useNavigation.getState().current).toEqual({ module: "mail", params: { to: "anne@durand.test" } });
  });

  it("shows a refused favourite", async () => {
    const rendered = contactsScreen(async () => page(book), {
      setFavorite: async () => refused("forbidden", "Le carnet « Partagé » est en lecture seule."),
    });
    fireEvent.click(await screen.findByRole("button", { name: /Anne Moreau/ }));
    fireEvent.click(screen.getByRole("button", { name: "Favori" }));
    expect(await screen.findByText("Le favori n’a pas été enregistré")).toBeTruthy();
    expect(rendered.callsTo("contacts", "setFavorite")).toEqual([["anne", false]]);
  });

  it("sends only what the user changed in a card", async () => {
    const rendered = contactsScreen(async () => page(book), {
      update: async () => ok(book[0]),
    });
    fireEvent.click(await screen.findByRole("button", { name: /Anne Moreau/ }));
    fireEvent.click(screen.getByRole("button", { name: "Modifier" }));
    const dialog = screen.getByRole("dialog", { name: "Modifier le contact" });
    fireEvent.change(within(dialog).getByLabelText("Fonction"), { target: { value: "Directrice des achats" } });
    fireEvent.change(within(dialog).getByLabelText("Autre téléphone"), { target: { value: "04 78 00 00 00" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Enregistrer" }));
    await waitFor(() => expect(rendered.callsTo("contacts", "update")).toHaveLength(1));
    expect(rendered.callsTo("contacts", "update")[0]).toEqual([
      "anne",
      {
        jobTitle: "Directrice des achats",
        phones: [
          { label: "Mobile", number: "+33 6 12 34 56 78" },
          { label: "Mobile", number: "04 78 00 00 00" },
        ],
      },
    ]);
    expect(await screen.findByText("Contact enregistré")).toBeTruthy();
  });
});

describe("NouveauContact", () => {
  it("refuses a contact without a name, then creates it with its typed address and number", async () => {
    const created = contactOf("new", { displayName: "Paul Girard" });
    const rendered = contactsScreen(async () => page([]), { create: async () => ok(created) });
    fireEvent.click(await screen.findByRole("button", { name: "Nouveau contact" }));
    const dialog = screen.getByRole("dialog", { name: "Nouveau contact" });
    expect(document.activeElement).toBe(within(dialog).getByLabelText("Prénom"));
    fireEvent.change(within(dialog).getByLabelText("Téléphone"), { target: { value: "06 00 00 00 01" } });
    fireEvent.keyDown(within(dialog).getByLabelText("Téléphone"), { key: "Enter" });
    expect(within(dialog).getByRole("alert").textContent).toBe("Donnez au moins un prénom ou un nom.");
    fireEvent.change(within(dialog).getByLabelText("Prénom"), { target: { value: " Paul " } });
    fireEvent.change(within(dialog).getByLabelText("Nom"), { target: { value: "Girard" } });
    fireEvent.change(within(dialog).getByLabelText("Adresse e-mail"), { target: { value: "paul@girard.test" } });
    fireEvent.keyDown(within(dialog).getByLabelText("Adresse e-mail"), { key: "Enter" });
    await waitFor(() => expect(rendered.callsTo("contacts", "create")).toHaveLength(1));
    expect(rendered.callsTo("contacts", "create")[0]).toEqual([
      {
        firstName: "Paul",
        lastName: "Girard",
        emails: [{ label: "Travail", address: "paul@girard.test" }],
        phones: [{ label: "Mobile", number: "06 00 00 00 01" }],
      },
    ]);
    expect(await screen.findByText("Contact ajouté")).toBeTruthy();
    expect(screen.queryByRole("dialog", { name: "Nouveau contact" })).toBeNull();
  });

  it("opens on the contacts.new intention, empty, and shows the service's refusal", async () => {
    poserIntention({ type: "contacts.new" });
    contactsScreen(async () => page([]), { create: async () => refused("forbidden", "Le carnet est en lecture seule.") });
    const dialog = await screen.findByRole("dialog", { name: "Nouveau contact" });
    fireEvent.change(within(dialog).getByLabelText("Nom"), { target: { value: "Girard" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Ajouter" }));
    expect(await within(dialog).findByText("Le carnet est en lecture seule.")).toBeTruthy();
  });
});
