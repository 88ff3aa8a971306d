// @vitest-environment jsdom
// A body too heavy to lay out: its text under a notice, the markup never parsed nor inserted.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createWebPlatform } from "@norvel/platform";
import type { MailMessage } from "@norvel/types";
import { ToastProvider } from "@norvel/ui";
import { PlatformProvider } from "../../app/platform";
import { piecesAOffrir } from "./BlocMessage";
import { assainiGarde, CorpsHtml } from "./CorpsHtml";
import { CorpsTexte, TEXTE_PAR_MORCEAU, TEXTE_PAR_PAGE } from "./CorpsTexte";
import { TEXTE_SUITE, corpsTropLourd, nomDePiece } from "./textes";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

// The text is drawn a piece a frame: frames are run by hand.
const images = () => vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
const uneImage = () => act(() => void vi.advanceTimersToNextFrame());
function imagesJusquAuRepos() {
  while (vi.getTimerCount() > 0) uneImage();
}

// About 10 MB of dense markup, as a newsletter's table of ten thousand rows.
const LOURD =
  "<table>" + "<tr><td><b>Ligne</b></td><td><i>texte</i></td><td><span>et encore</span></td></tr>".repeat(120_000) + "</table>" +
  "<p>Fin &amp; signature</p><script>window.__pwned = true</script>";

describe("the bodies sanitised lately", () => {
  it("sanitises a body read again once, apart for its images, and keeps a bounded amount of markup", () => {
    const html = '<p onclick="x()">Bonjour <img src="https://example.test/a.png"></p>';
    const first = assainiGarde(html, false);
    expect(first.html).toBe("<p>Bonjour <img></p>");
    expect(assainiGarde(html, false)).toBe(first);
    expect(assainiGarde(html, true)).not.toBe(first);
    expect(assainiGarde(html, true).html).toBe('<p>Bonjour <img src="https://example.test/a.png"></p>');
    // Newsletters of 100 kB each: the oldest leave, the newest stay.
    const letters = Array.from({ length: 8 }, (_, i) => `<p>Lettre ${i}</p>` + "<p>texte</p>".repeat(9000));
    const kept = letters.map((letter) => assainiGarde(letter, false));
    expect(assainiGarde(letters[7]!, false)).toBe(kept[7]);
    expect(assainiGarde(letters[0]!, false)).not.toBe(kept[0]);
    expect(assainiGarde(html, false)).not.toBe(first);
  });
});

describe("a body too heavy to lay out", () => {
  it("is shown as its text body under a notice, without parsing the markup", () => {
    const parse = vi.spyOn(DOMParser.prototype, "parseFromString");
    const { container } = render(<CorpsHtml html={LOURD} texte={"Ligne texte\nFin & signature"} />);
    expect(screen.getByRole("note").textContent).toBe(corpsTropLourd({ jointes: false, distantes: false }));
    expect(screen.getByText(/Fin & signature/).textContent).toBe("Ligne texte\nFin & signature");
    expect(container.querySelector("table, b, script")).toBeNull();
    expect(parse).not.toHaveBeenCalled();
  });

  it("without a text body, shows the markup's text read without a parser", () => {
    images();
    const { container } = render(<CorpsHtml html={LOURD} />);
    const text = () => container.querySelector(".whitespace-pre-wrap")?.textContent ?? "";
    // A row's cells on one line, a line per row.
    expect(text().startsWith("Ligne texte et encore\nLigne texte et encore\n")).toBe(true);
    // Its end is there too, page after page.
    for (let i = 0; i < 100; i += 1) {
      imagesJusquAuRepos();
      const suite = screen.queryByRole("button", { name: TEXTE_SUITE });
      if (!suite) break;
      fireEvent.click(suite);
    }
    expect(text().endsWith("Fin & signature")).toBe(true);
    expect(text()).not.toContain("pwned");
    expect(container.querySelector("table, script")).toBeNull();
  });

  it.each([
    ["no picture", "", false, "Ce message est trop volumineux pour être mis en forme sans bloquer la fenêtre : il est affiché en texte brut."],
    ["its own pictures", '<img src="cid:plan@chantier">', true,
      "Ce message est trop volumineux pour être mis en forme sans bloquer la fenêtre : il est affiché en texte brut, et ses images sont parmi les pièces jointes."],
    // As a newsletter of 1,200 pictures fetched from its sender's server: none is offered.
    ["remote pictures only", '<img width="600"\nsrc="https://lettre.example.test/1.png"><IMG SRC=//cdn.example.test/2.png>', false,
      "Ce message est trop volumineux pour être mis en forme sans bloquer la fenêtre : il est affiché en texte brut, sans ses images distantes."],
    ["both", '<img src="cid:logo"><img src=\'http://lettre.example.test/3.png\'>', true,
      "Ce message est trop volumineux pour être mis en forme sans bloquer la fenêtre : il est affiché en texte brut. Ses images jointes sont parmi les pièces jointes ; ses images distantes ne sont pas affichées."],
    ["an address that is no picture's", '<a href="https://lettre.example.test/">lien</a><img data-src="https://x.test/a.png" src="cid:a">', false,
      "Ce message est trop volumineux pour être mis en forme sans bloquer la fenêtre : il est affiché en texte brut."],
  ])("says where its pictures are: %s", (_, images, jointes, notice) => {
    render(<CorpsHtml html={images + LOURD} texte="Texte" imagesJointes={jointes} />);
    expect(screen.getByRole("note").textContent).toBe(notice);
  });

  it("offers its inline pictures among the attachments, since none is drawn", () => {
    const picture = { id: "1", name: "photo.png", mimeType: "image/png", size: 3, inline: true, contentId: "photo" };
    const message = {
      id: "INBOX:9",
      attachments: [picture],
      body: { html: `<img src="data:image/png;base64,AAAA">${LOURD}` },
    } as unknown as MailMessage;
    expect(piecesAOffrir(message)).toEqual([picture]);
  });

  it("names each attachment by its file, else by its kind", () => {
    const cas: [string, string, string, string][] = [
      ["plan.png", "image/png", "plan.png", "Enregistrer plan.png"],
      ["", "image/png", "Image PNG", "Enregistrer l’image PNG"],
      [" ", "image/svg+xml", "Image SVG", "Enregistrer l’image SVG"],
      ["", "image/x-icon", "Image ICON", "Enregistrer l’image ICON"],
      ["", "image/", "Image", "Enregistrer l’image"],
      ["", "application/pdf", "Pièce jointe", "Enregistrer la pièce jointe"],
    ];
    for (const [filename, mimeType, nom, action] of cas) expect(nomDePiece({ filename, mimeType })).toEqual({ nom, action });
  });
});

describe("a long text body", () => {
  it("is drawn a piece a frame up to a page, the rest a page at the user's request", () => {
    images();
    const texte = "a".repeat(TEXTE_PAR_PAGE) + "b".repeat(TEXTE_PAR_PAGE) + "fin";
    const { container } = render(<CorpsHtml html={LOURD} texte={texte} />);
    const corps = () => container.querySelector(".whitespace-pre-wrap")!.textContent!;
    const suite = () => screen.queryByRole("button", { name: TEXTE_SUITE });
    expect(corps()).toBe("a".repeat(TEXTE_PAR_MORCEAU));
    uneImage();
    expect(corps()).toBe("a".repeat(2 * TEXTE_PAR_MORCEAU));
    expect(suite()).toBeNull();
    imagesJusquAuRepos();
    expect(corps()).toBe("a".repeat(TEXTE_PAR_PAGE));
    // A block per piece: those laid out already are left alone.
    expect(container.querySelectorAll(".whitespace-pre-wrap > div")).toHaveLength(TEXTE_PAR_PAGE / TEXTE_PAR_MORCEAU);
    fireEvent.click(suite()!);
    imagesJusquAuRepos();
    expect(corps()).toBe(texte.slice(0, 2 * TEXTE_PAR_PAGE));
    fireEvent.click(suite()!);
    imagesJusquAuRepos();
    expect(corps()).toBe(texte);
    expect(suite()).toBeNull();
  });

  it("takes focus on to the text that follows when the rest is asked for", () => {
    images();
    const ligne = (n: number) => `Ligne ${String(n).padStart(6, "0")}\n`;
    const texte = Array.from({ length: Math.ceil((2 * TEXTE_PAR_PAGE) / ligne(0).length) }, (_, n) => ligne(n)).join("");
    const { container } = render(<CorpsHtml html={LOURD} texte={texte} />);
    imagesJusquAuRepos();
    const blocs = () => [...container.querySelectorAll(".whitespace-pre-wrap > div")];
    const avant = blocs().length;
    const derniere = blocs().at(-1)!.textContent!.trimEnd().split("\n").at(-1)!;
    const suite = screen.getByRole("button", { name: TEXTE_SUITE });
    suite.focus();
    fireEvent.click(suite);
    // Focus stays on the new text as the button leaves and the rest is drawn.
    expect(document.activeElement).toBe(blocs()[avant]);
    imagesJusquAuRepos();
    expect(document.activeElement).toBe(blocs()[avant]);
    const suivante = ligne(Number(derniere.slice("Ligne ".length)) + 1);
    expect(blocs()[avant]!.textContent!.startsWith(suivante)).toBe(true);
  });

  it("is cut at line ends where it has them", () => {
    images();
    const ligne = "Une ligne du texte de repli.\n";
    const texte = ligne.repeat(Math.ceil((3 * TEXTE_PAR_MORCEAU) / ligne.length));
    const { container } = render(<CorpsHtml html={LOURD} texte={texte} />);
    imagesJusquAuRepos();
    const blocs = [...container.querySelectorAll(".whitespace-pre-wrap > div")].map((b) => b.textContent!);
    expect(blocs.join("")).toBe(texte);
    for (const bloc of blocs) {
      expect(bloc.length).toBeLessThanOrEqual(TEXTE_PAR_MORCEAU);
      expect(bloc.endsWith("\n")).toBe(true);
    }
  });
});

describe("a plain-text body", () => {
  it("is drawn a piece a frame with no notice, the rest at the user's request, never splitting what is seen as one", () => {
    images();
    // The first line alone weighs more than a page: accents and emoji sequences on every cut.
    const dense = "e\u0301\u0323 \u{1F469}\u200D\u{1F469}\u200D\u{1F467} \u{1F1EB}\u{1F1F7} ";
    const texte = dense.repeat(Math.ceil((1.5 * TEXTE_PAR_PAGE) / dense.length)) + "\n" + "Une ligne ordinaire.\n".repeat(10_000);
    const { container } = render(<CorpsTexte texte={texte} />);
    const blocs = () => [...container.querySelectorAll(".whitespace-pre-wrap > div")].map((b) => b.textContent!);
    const suite = () => screen.queryByRole("button", { name: TEXTE_SUITE });
    expect(screen.queryByRole("note")).toBeNull();
    expect(blocs().length).toBe(1);
    expect(blocs()[0]!.length).toBeLessThanOrEqual(TEXTE_PAR_MORCEAU);
    imagesJusquAuRepos();
    const parPage = blocs().join("").length;
    expect(parPage).toBeGreaterThanOrEqual(TEXTE_PAR_PAGE - TEXTE_PAR_MORCEAU);
    expect(parPage).toBeLessThan(texte.length);
    for (let i = 0; i < 100 && suite(); i += 1) {
      fireEvent.click(suite()!);
      imagesJusquAuRepos();
    }
    expect(suite()).toBeNull();
    // Compared as a whole, not shown: a diff of so long a text would fill the memory.
    expect(blocs().join("") === texte).toBe(true);
    // Whether a character as seen starts at `i`, read from the start of its line (each of its
    // segments would carry a copy of the whole text).
    const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });
    const entreDeux = (i: number) => {
      const ligne = texte.lastIndexOf("\n", i - 1) + 1;
      return graphemes.segment(texte.slice(ligne, i + 64)).containing(i - ligne)?.index === i - ligne;
    };
    let fin = 0;
    for (const bloc of blocs().slice(0, -1)) {
      fin += bloc.length;
      expect(entreDeux(fin), `a block ends at ${fin}`).toBe(true);
    }
    expect(entreDeux(1)).toBe(false);
  });

  it("draws a short body whole at once", () => {
    images();
    const { container } = render(<CorpsTexte texte={"Bonjour,\n\nà demain.\n"} />);
    expect(container.querySelector(".whitespace-pre-wrap")!.textContent).toBe("Bonjour,\n\nà demain.\n");
    expect(vi.getTimerCount()).toBe(0);
    expect(screen.queryByRole("button")).toBeNull();
  });
});

/** A body on screen whose links go to `openExternal`, its refusals to the notifications. */
function withOpener(openExternal: (url: string) => Promise<void>, html: string) {
  const web = createWebPlatform();
  render(
    <PlatformProvider platform={{ ...web, shell: { ...web.shell, openExternal } }}>
      <ToastProvider>
        <CorpsHtml html={html} />
      </ToastProvider>
    </PlatformProvider>,
  );
}

describe("a link of a message", () => {
  // As mail programs and newsletter tools write them, and as phishing does.
  it.each([
    ["https://lettre.example.test/offre?id=3", "https://lettre.example.test/offre?id=3", null],
    ["   https://lettre.example.test/a  ", "https://lettre.example.test/a", null],
    ["\nhttps://lettre.example.test/b", "https://lettre.example.test/b", null],
    ["mailto:contact@example.test?subject=Devis", "mailto:contact@example.test?subject=Devis", null],
    ["https://banque.example.test/\nconnexion@pirate.test", null, "Son adresse est coupée par un retour à la ligne : elle ne mène pas forcément là où son texte le laisse croire."],
    ["https://bаnque.example.test/", null, "Le nom du site, « bаnque.example.test » (xn--bnque-4ve.example.test), contient des lettres non latines, qui peuvent imiter celles d’un autre site."],
    ["https://moi@ЖЖ.test/x", null, "Le nom du site, « ЖЖ.test » (xn--f1aa.test), contient des lettres non latines, qui peuvent imiter celles d’un autre site."],
    ["https:///chemin", null, "Son adresse ne nomme aucun site."],
    ["https://lettre.example.test/un lien", null, "Son adresse contient des espaces : elle n’est pas lisible."],
    // Taken away by the sanitiser: the link stays, without an address.
    ["javascript:alert(1)", null, "NorvelSuite n’ouvre que les liens web, de messagerie et de téléphone."],
    ["#haut", null, "NorvelSuite n’ouvre que les liens web, de messagerie et de téléphone."],
    ["  ", null, "NorvelSuite n’ouvre que les liens web, de messagerie et de téléphone."],
  ])("%j opens %j, else says %j", async (href, opened, reason) => {
    const openExternal = vi.fn(async () => undefined);
    withOpener(openExternal, `<p><a href="${href.replace(/"/g, "&quot;")}">le lien</a></p>`);
    fireEvent.click(screen.getByText("le lien"));
    const region = screen.getByRole("region", { name: "Notifications" });
    if (opened !== null) {
      await vi.waitFor(() => expect(openExternal).toHaveBeenCalledWith(opened));
      expect(region.textContent).toBe("");
    } else {
      expect(openExternal).not.toHaveBeenCalled();
      expect(region.textContent).toContain(`Lien non ouvert${reason}`);
    }
  });

  it("says why when the system refuses to open it", async () => {
    const openExternal = vi.fn(async () => {
      throw new Error("Ouverture impossible : aucun navigateur.");
    });
    withOpener(openExternal, '<a href="https://x.example.test/">le lien</a>');
    fireEvent.click(screen.getByText("le lien"));
    expect(await screen.findByText("Ouverture impossible : aucun navigateur.")).toBeTruthy();
  });
});
