// @vitest-environment jsdom
// A body too heavy to lay out: its text under a notice, the markup never parsed nor inserted.
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { MailMessage } from "@norvel/types";
import { piecesAOffrir } from "./BlocMessage";
import { assainiGarde, CorpsHtml, TEXTE_PAR_MORCEAU } from "./CorpsHtml";
import { CORPS_TROP_LOURD, TEXTE_SUITE } from "./textes";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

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
    expect(screen.getByRole("note").textContent).toBe(CORPS_TROP_LOURD);
    expect(screen.getByText(/Fin & signature/).textContent).toBe("Ligne texte\nFin & signature");
    expect(container.querySelector("table, b, script")).toBeNull();
    expect(parse).not.toHaveBeenCalled();
  });

  it("without a text body, shows the markup's text read without a parser", () => {
    const { container } = render(<CorpsHtml html={LOURD} />);
    const text = () => container.querySelector(".whitespace-pre-wrap")?.textContent ?? "";
    // A row's cells on one line, a line per row.
    expect(text().startsWith("Ligne texte et encore\nLigne texte et encore\n")).toBe(true);
    // Its end is there too, piece after piece.
    for (let i = 0; i < 100 && screen.queryByRole("button", { name: TEXTE_SUITE }); i += 1)
      fireEvent.click(screen.getByRole("button", { name: TEXTE_SUITE }));
    expect(text().endsWith("Fin & signature")).toBe(true);
    expect(text()).not.toContain("pwned");
    expect(container.querySelector("table, script")).toBeNull();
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
});

describe("a long text body", () => {
  it("is drawn piece by piece, the rest at the user's request", () => {
    const texte = "a".repeat(TEXTE_PAR_MORCEAU) + "b".repeat(TEXTE_PAR_MORCEAU) + "fin";
    const { container } = render(<CorpsHtml html={LOURD} texte={texte} />);
    const corps = () => container.querySelector(".whitespace-pre-wrap")!.textContent!;
    expect(corps()).toBe("a".repeat(TEXTE_PAR_MORCEAU));
    fireEvent.click(screen.getByRole("button", { name: TEXTE_SUITE }));
    expect(corps()).toBe(texte.slice(0, 2 * TEXTE_PAR_MORCEAU));
    fireEvent.click(screen.getByRole("button", { name: TEXTE_SUITE }));
    expect(corps()).toBe(texte);
    expect(screen.queryByRole("button", { name: TEXTE_SUITE })).toBeNull();
  });
});
