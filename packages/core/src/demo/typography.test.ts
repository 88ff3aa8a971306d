import { describe, expect, test } from "vitest";
import { typographier } from "./typography";

const NB = "\u00a0";

describe("French typography of the data set", () => {
  test.each([
    { input: "Bonjour !", expected: `Bonjour${NB}!` },
    { input: "Où en est le devis ?", expected: `Où en est le devis${NB}?` },
    { input: "Objet: la pose", expected: `Objet${NB}: la pose` },
    { input: "«Oui»", expected: `«${NB}Oui${NB}»` },
    { input: "une remise de 20 %", expected: `une remise de 20${NB}%` },
    { input: "l'atelier", expected: "l’atelier" },
    { input: "12480 € TTC", expected: `12${NB}480${NB}€ TTC` },
    { input: "1 184 300 € HT", expected: `1${NB}184${NB}300${NB}€ HT` },
    { input: "14 860,50 euros", expected: `14${NB}860,50 euros` },
    // Years, times, quantities and references are not amounts.
    { input: "le 25 septembre 2026", expected: "le 25 septembre 2026" },
    { input: "à 10:05 précises", expected: "à 10:05 précises" },
    { input: "rendez-vous à 9h30 ?", expected: `rendez-vous à 9h30${NB}?` },
    { input: "bon n° 2026-118 de 18000 pièces", expected: "bon n° 2026-118 de 18000 pièces" },
    // Addresses are kept byte for byte.
    { input: "écrivez à c.verdier@verdier-habitat.fr !", expected: `écrivez à c.verdier@verdier-habitat.fr${NB}!` },
    { input: "https://visio.atelier-marchal.fr/salle?id=3;x=1", expected: "https://visio.atelier-marchal.fr/salle?id=3;x=1" },
    { input: "mailto:a@b.fr?subject=x", expected: "mailto:a@b.fr?subject=x" },
  ])("$input", ({ input, expected }) => {
    expect(typographier(input)).toBe(expected);
  });

  test("markup and entities are never touched, only the text between tags", () => {
    const html = `<p class="a:b" title='x'>Tarif : 2450 € &amp; pose ; l'été</p><a href="https://x.fr/?a=1&amp;b=2">lien</a>`;
    expect(typographier(html)).toBe(
      `<p class="a:b" title='x'>Tarif${NB}: 2${NB}450${NB}€ &amp; pose${NB}; l’été</p><a href="https://x.fr/?a=1&amp;b=2">lien</a>`,
    );
  });

  test("applying it twice changes nothing more", () => {
    const once = typographier("Prix : 3200 € ! «Vu» l'an 2026 à 14:30 ?");
    expect(typographier(once)).toBe(once);
  });
});
