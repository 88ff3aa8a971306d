// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { err, ok } from "@norvel/types";
import { NORVEL_DEFAULT_MAIL, createImapMailService, networkError, notImplemented, validation } from "@norvel/core";
import type { MailFolderDto, MailHeaderDto } from "../../../packages/core/src/nextcloud/mail/native";
import { DOVECOT_FOLDERS, folder, header, recordedInvoke, windowRecord } from "../../../packages/core/src/nextcloud/mail/test-support";
import { poserIntention, oublierIntention } from "../../app/intentions";
import { useNavigation } from "../../app/navigation";
import { setShellBridge } from "../../platform/shell-bridge";
import { windowWidth } from "../screen-test-support";
import { MailModule } from ".";
import { SANS_ARCHIVES } from "./ReadingPane";
import { TEXTE_DEBUT_DOSSIER, TEXTE_PLUS_ANCIENS, texteIllisibles } from "./ThreadList";
import { budgetMailbox, fakeMail, mailMessage, renderWithMail, type FakeMail } from "./test-support";

afterEach(() => {
  cleanup();
  oublierIntention();
  useNavigation.getState().forgetPlaces();
  setShellBridge(undefined);
  localStorage.clear();
});

async function openBudget(mail: FakeMail, options: Parameters<typeof renderWithMail>[2] = {}) {
  const user = userEvent.setup();
  renderWithMail(<MailModule />, mail, options);
  await user.click(await screen.findByRole("button", { name: /Amélie Dupré/ }));
  await screen.findByRole("heading", { name: "Budget" });
  return user;
}

describe("folders and conversations", () => {
  it("lists the folders with their unread counts and the inbox's conversations by day", async () => {
    const mail = fakeMail();
    renderWithMail(<MailModule />, mail);
    const dossiers = await screen.findByRole("navigation", { name: "Dossiers" });
    expect((await within(dossiers).findByRole("button", { name: /^Boîte de réception\s*2$/ })).getAttribute("aria-current")).toBe("page");
    expect((await screen.findByRole("region", { name: "Aujourd’hui" })).textContent).toContain("dan@example.test");
    expect((screen.getByRole("region", { name: "Aujourd’hui" })).textContent).toContain("Amélie Dupré");
    expect(mail.callsOf("listThreads").at(-1)).toEqual([{ folderId: "INBOX", limit: 200 }]);

    await userEvent.click(within(dossiers).getByRole("button", { name: "Projets" }));
    expect(await screen.findByText("Aucun message dans ce dossier")).toBeTruthy();
    expect(screen.getByText("Rien à traiter ici pour le moment.")).toBeTruthy();
  });

  it("shows a failed folder list and a failed conversation list as failures with a retry", async () => {
    const mail = fakeMail();
    mail.failures.listFolders = networkError("coupure", { userMessage: "Le serveur ne répond pas." });
    mail.failures.listThreads = networkError("coupure", { userMessage: "La liste ne vient pas." });
    renderWithMail(<MailModule />, mail);
    expect(await screen.findByRole("heading", { name: "Dossiers illisibles" })).toBeTruthy();
    expect(await screen.findByRole("heading", { name: "Impossible de lire ce dossier" })).toBeTruthy();
    expect(screen.getByText("La liste ne vient pas.")).toBeTruthy();
    expect(screen.queryByText("Aucun message dans ce dossier")).toBeNull();
    for (const retry of screen.getAllByRole("button", { name: "Réessayer" })) await userEvent.click(retry);
    expect(await screen.findByRole("button", { name: /^Boîte de réception\s*2$/ })).toBeTruthy();
  });

  it("stars a conversation through its id, which the service turns into its messages", async () => {
    const mail = fakeMail();
    renderWithMail(<MailModule />, mail);
    const star = await screen.findAllByRole("button", { name: "Ajouter aux favoris" });
    await userEvent.click(star[1]!);
    await waitFor(() => expect(mail.callsOf("setFlag")).toEqual([[["INBOX:t:budget"], true]]));
    expect(await screen.findByRole("button", { name: "Retirer des favoris" })).toBeTruthy();
  });

  it("makes the list one Tab stop: the arrows go between conversations, Enter opens, the right arrow reaches the star", async () => {
    const mail = fakeMail();
    const user = userEvent.setup();
    renderWithMail(<MailModule />, mail);
    const dan = await screen.findByRole("button", { name: /dan@example\.test/ });
    const amelie = screen.getByRole("button", { name: /Amélie Dupré/ });
    const stars = screen.getAllByRole("button", { name: "Ajouter aux favoris" });
    expect([dan, amelie, ...stars].map((b) => b.tabIndex)).toEqual([0, -1, -1, -1]);
    dan.focus();
    await user.keyboard("{ArrowDown}");
    expect(document.activeElement).toBe(amelie);
    await user.keyboard("{ArrowUp}{End}");
    expect(document.activeElement).toBe(amelie);
    await user.keyboard("{ArrowRight}");
    expect(document.activeElement).toBe(stars[1]);
    await user.keyboard("{Enter}");
    await waitFor(() => expect(mail.callsOf("setFlag")).toEqual([[["INBOX:t:budget"], true]]));
    await user.keyboard("{ArrowLeft}");
    expect(document.activeElement).toBe(amelie);
    await user.keyboard("{Enter}");
    expect(await screen.findByRole("heading", { name: "Budget" })).toBeTruthy();
    // Tab comes back to the conversation last reached, not to the first of the list.
    expect(amelie.tabIndex).toBe(0);
    expect(dan.tabIndex).toBe(-1);
  });

  it("deletes the selected conversations from a long press, closing the open one among them", async () => {
    const mail = fakeMail();
    const user = await openBudget(mail);
    fireEvent.contextMenu(screen.getByRole("button", { name: /dan@example\.test/ }));
    const bar = await screen.findByRole("toolbar", { name: "Éléments sélectionnés" });
    expect((bar).textContent).toContain("1 sélectionné");
    await user.click(within(bar).getByRole("button", { name: "Tout" }));
    expect((bar).textContent).toContain("2 sélectionnés");
    await user.click(within(bar).getByRole("button", { name: "Supprimer" }));
    await waitFor(() => expect(mail.callsOf("delete")).toEqual([[["INBOX:t:repas", "INBOX:t:budget"]]]));
    expect(await screen.findByText("Sélectionnez une conversation.")).toBeTruthy();
  });
});

describe("reading", () => {
  it("unfolds the last message, marks the unseen ones read once, and never runs the body's script", async () => {
    const mail = fakeMail();
    await openBudget(mail);
    const blocks = screen.getAllByRole("article");
    expect(blocks).toHaveLength(2);
    expect((within(blocks[0]!).getByRole("button", { name: /Amélie Dupré/ })).getAttribute("aria-expanded")).toBe("false");
    expect((within(blocks[1]!).getByRole("button", { name: /Bob/ })).getAttribute("aria-expanded")).toBe("true");
    expect(within(blocks[1]!).getByRole("button", { name: /à moi@example\.test, Carol, amelie@example\.test/ })).toBeTruthy();
    expect(await within(blocks[1]!).findByText("sont bons")).toBeTruthy();
    await waitFor(() => expect(mail.callsOf("markRead")).toEqual([[["INBOX:2"], true]]));
    expect(blocks[1]!.querySelector("script")).toBeNull();
    expect((window as { __pwned?: boolean }).__pwned).toBeUndefined();
    // Unfolding the older one asks for it alone.
    await userEvent.click(within(blocks[0]!).getByRole("button", { name: /Amélie Dupré/ }));
    expect(await within(blocks[0]!).findByText("Voici le budget.")).toBeTruthy();
    expect(mail.callsOf("getMessage").filter(([id]) => id === "INBOX:1")).toHaveLength(1);
    expect(mail.callsOf("markRead")).toHaveLength(1);
  });

  it("loads remote https images only when asked, never the http ones, and hands links to the browser", async () => {
    const openExternal = vi.fn(async () => undefined);
    const mail = fakeMail();
    const user = await openBudget(mail, { platform: { shell: { openExternal, openPath: vi.fn(), revealInFileManager: vi.fn(), downloadsDir: vi.fn() } } });
    const note = await screen.findByRole("note");
    expect((note).textContent).toContain(
      "Une image distante n’a pas été chargée : elle préviendrait l’expéditeur que vous avez ouvert ce message. Une autre image n’est pas chargeable",
    );
    const images = () => Object.fromEntries(screen.getAllByRole("img").filter((i) => i.tagName === "IMG").map((i) => [i.getAttribute("alt"), i.getAttribute("src")]));
    expect(images()).toEqual({ suivi: null, clair: null, logo: "data:image/png;base64,iVBORw0KGgo=" });

    await user.click(within(note).getByRole("button", { name: "Afficher les images" }));
    expect((note).textContent).toContain("Image affichée. L’expéditeur sait maintenant que vous avez ouvert ce message.");
    expect(within(note).queryByRole("button", { name: "Afficher les images" })).toBeNull();
    expect(images()).toEqual({ suivi: "https://tracker.invalid/p.gif", clair: null, logo: "data:image/png;base64,iVBORw0KGgo=" });

    const link = screen.getByRole("link", { name: "le rapport" });
    expect((link).getAttribute("target")).toBe("_blank");
    expect(fireEvent.click(link)).toBe(false);
    expect(openExternal).toHaveBeenCalledWith("https://example.test/rapport");

    // The choice belongs to this message on screen: opened again, the images wait again.
    await user.click(screen.getByRole("button", { name: /dan@example\.test/ }));
    await user.click(screen.getByRole("button", { name: /Amélie Dupré/ }));
    expect(await screen.findByRole("button", { name: "Afficher les images" })).toBeTruthy();
  });

  it("saves attachments through the service: a path marks it saved, a closed dialog leaves no message, a failure says why", async () => {
    const mail = fakeMail();
    mail.saveAnswers.push(ok(null), err(notImplemented("x", { userMessage: "Le disque est plein." })), ok("/home/moi/budget.pdf"));
    const user = await openBudget(mail);
    const button = await screen.findByRole("button", { name: /budget\.pdf/ });
    expect((button).getAttribute("title")).toBe("Enregistrer budget.pdf");
    expect((button).textContent).toMatch(/2\s?ko/);
    await user.click(button);
    await waitFor(() => expect(mail.callsOf("saveAttachment")).toEqual([["INBOX:2", "2"]]));
    expect(screen.queryByRole("alert")).toBeNull();
    await user.click(button);
    expect((await screen.findByRole("alert")).textContent).toContain("Le disque est plein.");
    await user.click(button);
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    expect(button.querySelector('[data-icon="check"]')).not.toBeNull();
  });

  it("archives the conversation's messages into the archive folder and closes it", async () => {
    const mail = fakeMail();
    const user = await openBudget(mail);
    await user.click(screen.getByRole("button", { name: "Archiver" }));
    await waitFor(() => expect(mail.callsOf("move")).toEqual([[["INBOX:1", "INBOX:2"], "Archives"]]));
    expect(await screen.findByText("Sélectionnez une conversation.")).toBeTruthy();
    // The button is gone: the focus goes on to the other conversation, not to the page's body.
    await waitFor(() => expect(document.activeElement?.textContent).toContain("dan@example.test"));
    expect(document.activeElement?.hasAttribute("data-ligne")).toBe(true);
    // It left the screen without a word: the live region says what became of it.
    expect(screen.getByRole("region", { name: "Notifications" }).textContent).toContain("Conversation archivéeBudget");
  });

  it("offers no archiving without an archive folder, and says why", async () => {
    const box = budgetMailbox();
    box.folders = box.folders.filter((f) => f.kind !== "archive");
    const mail = fakeMail(box);
    const user = await openBudget(mail);
    await screen.findByText("sont bons");
    const archive = screen.getByRole("button", { name: "Archiver" });
    expect((archive).getAttribute("aria-disabled")).toBe("true");
    await user.click(archive);
    expect(mail.callsOf("move")).toEqual([]);
    expect(screen.getByRole("heading", { name: "Budget" })).toBeTruthy();
    fireEvent.pointerEnter(archive.parentElement!, { pointerType: "mouse" });
    expect(await screen.findByText(SANS_ARCHIVES, {}, { timeout: 2000 })).toBeTruthy();
  });

  it("deletes the open conversation and closes it; a refused deletion keeps it open", async () => {
    const mail = fakeMail();
    mail.failures.delete = validation("refus", { userMessage: "Pas de corbeille." });
    const user = await openBudget(mail);
    await user.click(screen.getByRole("button", { name: "Supprimer" }));
    expect(await screen.findByText("Impossible de supprimer ce message")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Budget" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Supprimer" }));
    expect(await screen.findByText("Sélectionnez une conversation.")).toBeTruthy();
    await waitFor(() => expect(document.activeElement?.textContent).toContain("dan@example.test"));
    expect(mail.callsOf("delete")).toEqual([[["INBOX:1", "INBOX:2"]], [["INBOX:1", "INBOX:2"]]]);
    expect(screen.getByRole("region", { name: "Notifications" }).textContent).toContain("Conversation suppriméeBudget");
  });
});

/** The screen over the service of the mail commands, with these windows by folder path. */
function overCommands(folders: Readonly<Record<string, readonly MailHeaderDto[]>>, listed: readonly MailFolderDto[] = DOVECOT_FOLDERS) {
  const { invoke } = recordedInvoke({
    mail_list_folders: () => listed,
    mail_list_window: (args) => windowRecord(folders[String(args.folder)] ?? [], args),
  });
  const service = createImapMailService({ invoke, account: { ...NORVEL_DEFAULT_MAIL, username: "moi@example.test" } });
  const user = userEvent.setup();
  renderWithMail(<MailModule />, { ...fakeMail(), service });
  return user;
}

describe("opening a long conversation", () => {
  afterEach(() => {
    delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
  });

  it.each([
    ["at its first unread message, unfolded", [true, false, false, true], "INBOX:12"],
    ["at its newest when everything is read", [true, true, true, true], "INBOX:14"],
  ])("opens %s", async (_, seen, start) => {
    const shown: string[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      shown.push(this.getAttribute("data-message-id") ?? "");
    };
    const box = budgetMailbox();
    const jour = (n: number) => new Date(Date.now() - (10 - n) * 3_600_000).toISOString();
    box.messages = seen.map((vu, i) =>
      mailMessage({
        id: `INBOX:${11 + i}`,
        threadId: "INBOX:t:long",
        subject: "Chantier",
        from: { email: "bob@example.test", name: `Bob ${i}` },
        date: jour(i),
        snippet: `Épisode ${i}`,
        body: { text: `Épisode ${i}.` },
        flags: { seen: vu, flagged: false, answered: false, draft: false, hasAttachments: false },
      }),
    );
    const user = userEvent.setup();
    renderWithMail(<MailModule />, fakeMail(box));
    await user.click(await screen.findByRole("button", { name: /Bob 0/ }));
    await screen.findByRole("heading", { name: "Chantier" });
    await waitFor(() => expect(shown).toEqual([start]));
    // The message started at shows its body.
    expect(await screen.findByText(`Épisode ${Number(start.slice(6)) - 11}.`)).toBeTruthy();
  });
});

describe("over the mail commands", () => {
  it("reaches the oldest of 300 messages with « Plus anciens », and says where the folder begins", async () => {
    const tous = Array.from({ length: 300 }, (_, i) =>
      header({ uid: 300 - i, date: new Date(Date.UTC(2026, 0, 1) + (300 - i) * 3_600_000).toISOString(), subject: `Sujet ${300 - i}` }),
    );
    const user = overCommands({ INBOX: tous });
    await screen.findAllByText("Sujet 300");
    expect(screen.getByText("1–100")).toBeTruthy();
    expect(screen.queryByText(TEXTE_PLUS_ANCIENS)).toBeNull();
    await user.click(screen.getByRole("button", { name: "Plus anciens" }));
    await screen.findAllByText("Sujet 200");
    // This page read on to know whether older conversations exist: the folder's end, counted.
    expect(screen.getByText("101–200 sur 300")).toBeTruthy();
    expect(screen.queryByText(TEXTE_DEBUT_DOSSIER)).toBeNull();
    await user.click(screen.getByRole("button", { name: "Plus anciens" }));
    await screen.findAllByText("Sujet 1");
    expect(screen.getByText("201–300 sur 300")).toBeTruthy();
    expect(screen.queryByText(TEXTE_PLUS_ANCIENS)).toBeNull();
    expect(screen.getByText(TEXTE_DEBUT_DOSSIER)).toBeTruthy();
    // Nothing older: the button says so and keeps the focus it had (disabled, it would drop it to
    // the body); pressed again it does nothing.
    const anciens = screen.getByRole("button", { name: "Plus anciens" }) as HTMLButtonElement;
    expect(anciens.getAttribute("aria-disabled")).toBe("true");
    expect(anciens.disabled).toBe(false);
    expect(document.activeElement).toBe(anciens);
    await user.keyboard("{Enter}");
    expect(screen.getByText("201–300 sur 300")).toBeTruthy();
    // Back to the first page by the keyboard: « Plus récents », now without a newer page, keeps it too.
    const recents = screen.getByRole("button", { name: "Plus récents" }) as HTMLButtonElement;
    recents.focus();
    await user.keyboard("{Enter}");
    await screen.findAllByText("Sujet 200");
    await user.keyboard("{Enter}");
    await screen.findAllByText("Sujet 300");
    expect(screen.getByText("1–100")).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Plus récents" }));
    expect(screen.getByRole("button", { name: "Plus récents" }).getAttribute("aria-disabled")).toBe("true");
  });

  it("says that the older messages are still on the server where a page ends with what was read", async () => {
    // Windows of 200 messages, five conversations in each: a page shows those of one window.
    const tous = Array.from({ length: 600 }, (_, i) => {
      const uid = 600 - i;
      const fil = Math.floor((uid - 1) / 40);
      return header({
        uid,
        date: new Date(Date.UTC(2026, 0, 1) + uid * 3_600_000).toISOString(),
        messageId: `f${fil}-${uid}`,
        references: uid % 40 === 1 ? [] : [`f${fil}-${fil * 40 + 1}`],
        subject: `Fil ${fil}`,
      });
    });
    const user = overCommands({ INBOX: tous });
    await screen.findAllByText("Fil 14");
    expect(screen.getAllByText(/^Fil \d+$/)).toHaveLength(5);
    expect(screen.getByText(TEXTE_PLUS_ANCIENS)).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Plus anciens" }));
    await screen.findAllByText("Fil 9");
    // Reading on for the next page reached the folder's first message: the count is known.
    expect(screen.getByText("6–10 sur 15")).toBeTruthy();
    expect(screen.getByText(TEXTE_PLUS_ANCIENS)).toBeTruthy();
  });

  it("counts the messages the server holds but that could not be read, and lists the others", async () => {
    const tous = Array.from({ length: 3 }, (_, i) => header({ uid: 3 - i, subject: `Lisible ${3 - i}` }));
    const { invoke } = recordedInvoke({
      mail_list_folders: () => DOVECOT_FOLDERS,
      mail_list_window: (args) => windowRecord(tous, args, { unreadable: new Set([2]) }),
    });
    const service = createImapMailService({ invoke, account: { ...NORVEL_DEFAULT_MAIL, username: "moi@example.test" } });
    renderWithMail(<MailModule />, { ...fakeMail(), service });
    await screen.findAllByText("Lisible 3");
    expect(screen.getAllByText("Lisible 1")).not.toHaveLength(0);
    expect(screen.getByText(texteIllisibles(1))).toBeTruthy();
  });

  it.each([
    // Two messages of a conversation, one unread, three attachments between them.
    [
      "unread, with its attachments counted",
      [
        header({ uid: 1, messageId: "devis@x", from: [{ email: "manon@example.test", name: "Manon Mercier" }], subject: "Devis", attachmentCount: 2, preview: "Voici le devis" }),
        header({ uid: 2, inReplyTo: "devis@x", references: ["devis@x"], from: [{ email: "manon@example.test", name: "Manon Mercier" }], subject: "Re: Devis", attachmentCount: 1, seen: false, preview: "Et le plan" }),
      ],
      /^Non lu, Manon Mercier, 2 messages, [^,]+, Devis, Et le plan, 3 pièces jointes$/,
    ],
    ["read, one attachment", [header({ uid: 3, from: [{ email: "paul@example.test", name: "Paul" }], subject: "Plan", attachmentCount: 1, preview: "Ci-joint" })],
      /^Paul, [^,]+, Plan, Ci-joint, 1 pièce jointe$/],
    ["read, none", [header({ uid: 4, from: [{ email: "lea@example.test", name: null }], subject: "", preview: "" })], /^lea@example\.test, [^,]+, \(sans objet\)$/],
  ] as const)("reads a row %s: the state first, the sender once", async (_, messages, reading) => {
    overCommands({ INBOX: messages });
    await screen.findAllByText(/Devis|Plan|sans objet/);
    // The row is named by what it holds, in that order (its sign and its dot are hidden).
    const row = document.querySelector("[data-ligne]")!;
    expect(row.hasAttribute("aria-label")).toBe(false);
    expect(row.textContent).toMatch(reading);
  });

  it("lists sub-folders under their parent, indented, each with its full name on hover", async () => {
    overCommands({}, [
      ...DOVECOT_FOLDERS,
      folder("Clients", { attributes: ["\\HasChildren"] }),
      folder("Clients/Dubois", { unseen: 3 }),
      folder("Clients/Dubois/Devis sign&AOk-s de l'ann&AOk-e 2026"),
      // Under a level that holds no message: named by its levels at the top.
      folder("Archives 2019", { selectable: false, attributes: ["\\Noselect"] }),
      folder("Archives 2019/Chantiers"),
    ]);
    const dossiers = await screen.findByRole("navigation", { name: "Dossiers" });
    await within(dossiers).findByRole("button", { name: /^Dubois/ });
    const lignes = within(dossiers).getAllByRole("button").filter((b) => b.title !== "");
    expect(lignes.map((b) => [b.textContent, b.title, b.style.paddingLeft])).toEqual([
      ["Boîte de réception1", "Boîte de réception", ""],
      ["Envoyés", "Envoyés", ""],
      ["Brouillons", "Brouillons", ""],
      ["Corbeille", "Corbeille", ""],
      ["Indésirables", "Indésirables", ""],
      ["Archives 2019/Chantiers", "Archives 2019/Chantiers", ""],
      ["Clients", "Clients", ""],
      ["Dubois3", "Clients/Dubois", "1.5rem"],
      ["Devis signés de l'année 2026", "Clients/Dubois/Devis signés de l'année 2026", "2.5rem"],
      ["Projets", "Projets", ""],
    ]);
  });

  it("names the recipients of sent mail and drafts, the sender elsewhere", async () => {
    const moi = { email: "moi@example.test", name: "Moi" };
    const user = overCommands({
      INBOX: [header({ uid: 1, from: [{ email: "alice@example.test", name: "Alice Martin" }], to: [moi], subject: "Entrant" })],
      Sent: [
        header({ uid: 2, folder: "Sent", from: [moi], to: [{ email: "bob@example.test", name: "Bob Petit" }, { email: "carol@example.test", name: null }], subject: "Envoi" }),
        // In copy only, then in blind copy only (named by the Sent copy's own Bcc header).
        header({ uid: 4, folder: "Sent", from: [moi], to: [], cc: [{ email: "eve@example.test", name: "Ève Roux" }], subject: "Copie seule" }),
        header({ uid: 5, folder: "Sent", from: [moi], to: [], cc: [], bcc: [{ email: "fred@example.test", name: null }], subject: "Copie cachée seule" }),
      ],
      Drafts: [header({ uid: 3, folder: "Drafts", from: [moi], to: [{ email: "dan@example.test", name: null }], subject: "Brouillon" })],
    });
    expect(await screen.findAllByText("Alice Martin")).not.toHaveLength(0);
    const dossiers = screen.getByRole("navigation", { name: "Dossiers" });
    await user.click(within(dossiers).getByRole("button", { name: /^Envoyés/ }));
    expect(await screen.findAllByText("À : Bob Petit, carol@example.test")).not.toHaveLength(0);
    expect(screen.getAllByText("À : Ève Roux")).not.toHaveLength(0);
    expect(screen.getAllByText("À : fred@example.test")).not.toHaveLength(0);
    await user.click(within(dossiers).getByRole("button", { name: /^Brouillons/ }));
    expect(await screen.findAllByText("À : dan@example.test")).not.toHaveLength(0);
  });
});

describe("a window without room for three panes", () => {
  afterEach(() => {
    delete (window as { matchMedia?: unknown }).matchMedia;
  });

  it("opens the conversation over the list, which comes back with the folder's name", async () => {
    windowWidth(1024);
    const user = await openBudget(fakeMail());
    // The list's heading is out of reach under it: the subject is the screen's main heading.
    expect(screen.getByRole("heading", { name: "Budget" }).tagName).toBe("H1");
    // The list under it is out of reach until the conversation is left.
    const ligne = (hidden: boolean) => within(screen.getByRole("region", { name: "Aujourd’hui", hidden })).getByRole("button", { name: /Amélie Dupré/, hidden });
    expect(ligne(true).closest("[inert]")).not.toBeNull();
    await user.click(screen.getByRole("button", { name: "Boîte de réception" }));
    expect(screen.queryByRole("heading", { name: "Budget" })).toBeNull();
    expect(ligne(false).closest("[inert]")).toBeNull();
  });
});

describe("composing", () => {
  it("replies to all with the body quoted, threaded under the last message, never copying the user", async () => {
    const mail = fakeMail();
    const user = await openBudget(mail);
    await screen.findByText("sont bons");
    await user.click(screen.getByRole("button", { name: "Répondre à tous" }));
    const dialog = await screen.findByRole("dialog", { name: "Nouveau message" });
    expect(((within(dialog).getByRole("textbox", { name: "Destinataire" })) as HTMLInputElement).value).toBe("bob@example.test");
    expect(((within(dialog).getByRole("textbox", { name: "Copie" })) as HTMLInputElement).value).toBe("carol@example.test, amelie@example.test");
    expect(((within(dialog).getByRole("textbox", { name: "Objet" })) as HTMLInputElement).value).toBe("RE: Budget");
    const body = within(dialog).getByRole("textbox", { name: "Corps du message" });
    expect((body as HTMLTextAreaElement).value).toMatch(/Bob <bob@example\.test> a écrit :\n> Les chiffres sont bons\.\n> À bientôt\n$/);
    // The window opens with the cursor above the quotation.
    expect(document.activeElement).toBe(body);
    await user.keyboard("Parfait.");
    await user.click(within(dialog).getByRole("button", { name: "Envoyer" }));
    await waitFor(() => expect(mail.sent).toHaveLength(1));
    expect(mail.sent[0]).toMatchObject({
      inReplyToId: "INBOX:2",
      to: [{ email: "bob@example.test" }],
      cc: [{ email: "carol@example.test" }, { email: "amelie@example.test" }],
      bcc: [],
      subject: "RE: Budget",
      bodyHtml: "",
      attachmentIds: [],
      attachments: [],
    });
    expect(mail.sent[0]!.bodyText.startsWith("Parfait.\n\nLe ")).toBe(true);
    expect(await screen.findByText("Message envoyé")).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("forwards with the original's text and no recipient", async () => {
    const mail = fakeMail();
    const user = await openBudget(mail);
    await screen.findByText("sont bons");
    await user.click(screen.getByRole("button", { name: "Transférer" }));
    const dialog = await screen.findByRole("dialog", { name: "Nouveau message" });
    expect(((within(dialog).getByRole("textbox", { name: "Destinataire" })) as HTMLInputElement).value).toBe("");
    expect(((within(dialog).getByRole("textbox", { name: "Objet" })) as HTMLInputElement).value).toBe("Tr : RE: Budget");
    expect((within(dialog).getByRole("textbox", { name: "Corps du message" }) as HTMLTextAreaElement).value).toContain(
      "Pièces jointes d’origine (non transmises) : budget.pdf, notes.txt\n\nLes chiffres sont bons.",
    );
    expect(((within(dialog).getByRole("button", { name: "Envoyer" })) as HTMLButtonElement).disabled).toBe(true);
  });

  it("sends to every address typed, with files chosen in the picker; a refused send keeps everything", async () => {
    const openFiles = vi.fn(async () => ["/home/moi/devis.pdf", "/home/moi/illisible", "/home/moi/devis.pdf"]);
    const infos: Record<string, unknown> = { "/home/moi/devis.pdf": { name: "devis.pdf", size: 3000 } };
    setShellBridge({
      isInsideShell: () => true,
      invoke: async (command, args) => {
        if (command !== "file_info_for_upload" || !(String(args.path) in infos)) throw "Fichier illisible.";
        return infos[String(args.path)];
      },
      onDragDrop: async () => () => undefined,
    });
    const mail = fakeMail();
    mail.failures.send = validation("refus", { userMessage: "Adresse invalide : x" });
    const user = userEvent.setup();
    renderWithMail(<MailModule />, mail, { platform: { dialogs: { available: true, openFiles, saveFile: async () => null } } });
    await user.click(await screen.findByRole("button", { name: "Nouveau message" }));
    const dialog = await screen.findByRole("dialog", { name: "Nouveau message" });
    expect(document.activeElement).toBe(within(dialog).getByRole("textbox", { name: "Destinataire" }));
    await user.type(within(dialog).getByRole("textbox", { name: "Destinataire" }), "a@example.test, b@example.test;c@example.test;");
    await user.type(within(dialog).getByRole("textbox", { name: "Objet" }), "  Devis  ");
    await user.click(within(dialog).getByRole("button", { name: "Joindre un fichier" }));
    await within(dialog).findByText("devis.pdf");
    await user.click(within(dialog).getByRole("button", { name: "Joindre un fichier" }));
    expect(openFiles).toHaveBeenCalledWith({ multiple: true });
    expect(within(dialog).getAllByRole("button", { name: "Retirer devis.pdf" })).toHaveLength(1);

    await user.click(within(dialog).getByRole("button", { name: "Envoyer" }));
    expect((await within(dialog).findByRole("alert")).textContent).toContain("Adresse invalide : x");
    expect(((within(dialog).getByRole("textbox", { name: "Objet" })) as HTMLInputElement).value).toBe("  Devis  ");
    await user.click(within(dialog).getByRole("button", { name: "Envoyer" }));
    await waitFor(() => expect(mail.sent).toHaveLength(1));
    expect(mail.sent[0]).toMatchObject({
      to: [{ email: "a@example.test" }, { email: "b@example.test" }, { email: "c@example.test" }],
      cc: [],
      subject: "Devis",
      attachments: [{ name: "devis.pdf", path: "/home/moi/devis.pdf", size: 3000 }],
    });
    expect(mail.sent[0]).not.toHaveProperty("inReplyToId");
  });

  it("keeps the window open with the service's sentence when a draft cannot be saved", async () => {
    const mail = fakeMail();
    mail.failures.saveDraft = notImplemented("x", { userMessage: "Les brouillons ne sont pas encore enregistrés sur le serveur." });
    const user = userEvent.setup();
    renderWithMail(<MailModule />, mail);
    await user.click(await screen.findByRole("button", { name: "Nouveau message" }));
    const dialog = await screen.findByRole("dialog", { name: "Nouveau message" });
    await user.click(within(dialog).getByRole("button", { name: "Enregistrer le brouillon" }));
    expect((await within(dialog).findByRole("alert")).textContent).toContain("Les brouillons ne sont pas encore enregistrés sur le serveur.");
  });

  it("asks before throwing away what was typed, by any way of closing; an untouched window just closes", async () => {
    const user = userEvent.setup();
    renderWithMail(<MailModule />, fakeMail());
    const ouvrir = async () => {
      await user.click(await screen.findByRole("button", { name: "Nouveau message" }));
      return screen.findByRole("dialog", { name: "Nouveau message" });
    };
    let dialog = await ouvrir();
    await user.click(within(dialog).getByRole("button", { name: "Annuler" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    dialog = await ouvrir();
    await user.type(within(dialog).getByRole("textbox", { name: "Corps du message" }), "Bonjour");
    const fermetures = [
      () => user.click(within(dialog).getByRole("button", { name: "Annuler" })),
      () => user.click(within(dialog).getByRole("button", { name: "Fermer" })),
      () => user.keyboard("{Escape}"),
    ];
    for (const fermer of fermetures) {
      await fermer();
      const question = await screen.findByRole("dialog", { name: "Abandonner ce message ?" });
      await user.click(within(question).getByRole("button", { name: "Continuer la rédaction" }));
      expect(screen.queryByRole("dialog", { name: "Abandonner ce message ?" })).toBeNull();
      expect((within(dialog).getByRole("textbox", { name: "Corps du message" }) as HTMLTextAreaElement).value).toBe("Bonjour");
    }
    await user.click(within(dialog).getByRole("button", { name: "Annuler" }));
    await user.click(within(await screen.findByRole("dialog", { name: "Abandonner ce message ?" })).getByRole("button", { name: "Abandonner" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens a message to the address of a pending intention, then of a navigation parameter", async () => {
    poserIntention({ type: "mail.compose", to: "eve@example.test" });
    const mail = fakeMail();
    renderWithMail(<MailModule />, mail);
    const dialog = await screen.findByRole("dialog", { name: "Nouveau message" });
    expect(((within(dialog).getByRole("textbox", { name: "Destinataire" })) as HTMLInputElement).value).toBe("eve@example.test");
    await userEvent.click(within(dialog).getByRole("button", { name: "Annuler" }));
    act(() => useNavigation.getState().navigate({ module: "mail", params: { to: "fred@example.test" } }));
    expect(((await screen.findByRole("textbox", { name: "Destinataire" })) as HTMLInputElement).value).toBe("fred@example.test");
  });
});

describe("mailboxes", () => {
  it("adds a mailbox, refusing a blank form without any call and showing a refusal in the dialog", async () => {
    const added: [string, string][] = [];
    let refuse = true;
    const add = async (name: string, password: string) => {
      added.push([name, password]);
      if (refuse) throw "Aucun compte n’est connecté sur cet ordinateur.";
    };
    const user = userEvent.setup();
    renderWithMail(<MailModule />, fakeMail(), { accounts: { accounts: ["moi@example.test"], add } });
    const boites = await screen.findByRole("region", { name: "Boîtes" });
    expect(within(boites).getByRole("button", { name: "moi@example.test" }).getAttribute("aria-current")).toBe("true");
    await user.click(within(boites).getByRole("button", { name: "Ajouter une boîte" }));
    const dialog = await screen.findByRole("dialog", { name: "Ajouter une boîte de messagerie" });
    const adresse = within(dialog).getByRole("textbox", { name: "Adresse" });
    expect(document.activeElement).toBe(adresse);
    expect(adresse.getAttribute("autocomplete")).toBe("off");
    await user.type(adresse, "  societe@example.test ");
    await user.click(within(dialog).getByRole("button", { name: "Ajouter" }));
    expect((await within(dialog).findByRole("alert")).textContent).toBe("Indiquez l’adresse et son mot de passe.");
    expect(added).toEqual([]);

    const motDePasse = within(dialog).getByLabelText("Mot de passe");
    expect(motDePasse.getAttribute("type")).toBe("password");
    await user.type(motDePasse, "secret{Enter}");
    expect((await within(dialog).findByRole("alert")).textContent).toBe("Aucun compte n’est connecté sur cet ordinateur.");
    refuse = false;
    await user.click(within(dialog).getByRole("button", { name: "Ajouter" }));
    expect(await screen.findByText("Boîte ajoutée")).toBeTruthy();
    expect(screen.getByText("societe@example.test")).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(added).toEqual([
      ["societe@example.test", "secret"],
      ["societe@example.test", "secret"],
    ]);
  });

  it("selects a mailbox and removes an added one; the primary has no remove button", async () => {
    const selected: string[] = [];
    const removed: string[] = [];
    const user = userEvent.setup();
    renderWithMail(<MailModule />, fakeMail(), {
      accounts: {
        accounts: ["moi@example.test", "societe@example.test"],
        select: (name) => selected.push(name),
        remove: async (name) => {
          removed.push(name);
          if (removed.length === 1) throw new Error("Le trousseau a refusé.");
        },
      },
    });
    const boites = await screen.findByRole("region", { name: "Boîtes" });
    expect(within(boites).queryByRole("button", { name: "Retirer moi@example.test" })).toBeNull();
    await user.click(within(boites).getByRole("button", { name: "societe@example.test" }));
    expect(selected).toEqual(["societe@example.test"]);
    await user.click(within(boites).getByRole("button", { name: "Retirer societe@example.test" }));
    expect(await screen.findByText("Impossible de retirer cette boîte")).toBeTruthy();
    await user.click(within(boites).getByRole("button", { name: "Retirer societe@example.test" }));
    expect(await screen.findByText("Boîte retirée")).toBeTruthy();
  });

  it("hides the mailbox list where added mailboxes are unavailable", async () => {
    renderWithMail(<MailModule />, fakeMail(), { accounts: { available: false } });
    await screen.findByRole("navigation", { name: "Dossiers" });
    expect(screen.queryByRole("region", { name: "Boîtes" })).toBeNull();
  });
});
