import { afterAll, describe, expect, it, vi } from "vitest";

// Before the module under test builds its formatter (imports are hoisted above plain code).
const previousTz = vi.hoisted(() => {
  const before = process.env.TZ;
  process.env.TZ = "Europe/Paris";
  return before;
});
afterAll(() => {
  if (previousTz === undefined) delete process.env.TZ;
  else process.env.TZ = previousTz;
});
import type { MailMessage } from "@norvel/types";
import { citer, construireReponse, construireTransfert, nomComplet, sujetReponse, sujetTransfert } from "./reponse";
import { adressesDe, groupeJour, phraseImages } from "./textes";

const message = (fields: Partial<MailMessage> = {}): MailMessage => ({
  id: "INBOX:7",
  threadId: "INBOX:t:k",
  folderId: "INBOX",
  subject: "Budget 2027",
  from: { email: "amelie@example.test", name: " Amélie Dupré " },
  to: [{ email: "moi@example.test", name: "Moi" }, { email: "bob@example.test" }],
  cc: [{ email: "Carol@Example.test", name: "Carol" }, { email: " MOI@example.test " }],
  bcc: [],
  date: "2026-09-03T09:12:00.000Z",
  snippet: "Le début seulement…",
  body: { text: "Bonjour,\r\n\r\nvoici le budget.\r\n" },
  attachments: [],
  flags: { seen: true, flagged: false, answered: false, draft: false, hasAttachments: false },
  ...fields,
});

describe("subjects", () => {
  it.each([
    ["Budget", "Re : Budget"],
    ["  Budget  ", "Re : Budget"],
    ["re: Budget", "re: Budget"],
    ["RE : Budget", "RE : Budget"],
    ["Re   :Budget", "Re   :Budget"],
    ["Ré : Budget", "Re : Ré : Budget"],
    ["Tr : Budget", "Re : Tr : Budget"],
    ["Réunion", "Re : Réunion"],
    ["Rediffusion : Budget", "Re : Rediffusion : Budget"],
  ])("reply to %j is %j", (subject, expected) => expect(sujetReponse(subject)).toBe(expected));

  it.each([
    ["Budget", "Tr : Budget"],
    ["TR: Budget", "TR: Budget"],
    ["fw : Budget", "fw : Budget"],
    ["Fwd: Budget", "Fwd: Budget"],
    ["Re : Budget", "Tr : Re : Budget"],
  ])("forward of %j is %j", (subject, expected) => expect(sujetTransfert(subject)).toBe(expected));
});

describe("names and quotes", () => {
  it("writes a name with its address, or the bare address", () => {
    expect(nomComplet({ email: "a@example.test", name: "  Anne Martin " })).toBe("Anne Martin <a@example.test>");
    expect(nomComplet({ email: "a@example.test", name: "  " })).toBe("a@example.test");
    expect(nomComplet({ email: "a@example.test" })).toBe("a@example.test");
  });

  it("quotes each line, an empty line as a bare marker", () => {
    expect(citer("Bonjour,\r\n\r\n> déjà cité\nfin")).toBe("> Bonjour,\n>\n> > déjà cité\n> fin");
  });
});

describe("reply pre-fill", () => {
  it("answers the reply address, quotes the whole body and names the message answered", () => {
    const prefill = construireReponse(message({ replyTo: { email: "reponses@example.test" } }), { tous: false, moi: "moi@example.test" });
    expect(prefill).toEqual({
      to: "reponses@example.test",
      cc: "",
      subject: "Re : Budget 2027",
      body: "\n\nLe 3 septembre 2026 à 11:12, Amélie Dupré <amelie@example.test> a écrit :\n> Bonjour,\n>\n> voici le budget.\n>\n",
      inReplyToId: "INBOX:7",
    });
  });

  it("replies to all but the user's own addresses and the target, each address once", () => {
    const m = message({ cc: [...message().cc, { email: "amelie@example.test" }, { email: "bob@example.test" }, { email: "dan@example.test" }] });
    expect(construireReponse(m, { tous: true, moi: "Moi@Example.test" }).cc).toBe("bob@example.test, Carol@Example.test, dan@example.test");
    expect(construireReponse(m, { tous: true, moi: ["moi@example.test", "dan@example.test"] }).cc).toBe(
      "bob@example.test, Carol@Example.test",
    );
  });

  it("quotes the text of an HTML-only body, else the snippet; an unreadable date stays as it came", () => {
    const html = construireReponse(message({ body: { text: "", html: "<p>Premier</p><p>Second &amp; fin</p>" } }), { tous: false, moi: "" });
    expect(html.body).toContain("a écrit :\n> Premier\n> Second & fin\n");
    const bare = construireReponse(message({ body: undefined, date: "jamais" }), { tous: false, moi: "" });
    expect(bare.body).toBe("\n\nLe jamais, Amélie Dupré <amelie@example.test> a écrit :\n> Le début seulement…\n");
  });
});

describe("forward pre-fill", () => {
  it("carries the original's header lines, its text unquoted, and names what is not forwarded", () => {
    const m = message({
      attachments: [
        { id: "2", filename: "budget.xlsx", mimeType: "application/octet-stream", size: 10, inline: false },
        { id: "3", filename: "logo.png", mimeType: "image/png", size: 10, inline: true },
      ],
    });
    expect(construireTransfert(m)).toEqual({
      to: "",
      cc: "",
      subject: "Tr : Budget 2027",
      body:
        "\n\n---------- Message transféré ----------\nDe : Amélie Dupré <amelie@example.test>\nDate : 3 septembre 2026 à 11:12\n" +
        "Objet : Budget 2027\nÀ : Moi <moi@example.test>, bob@example.test\n" +
        "Pièces jointes d’origine (non transmises) : budget.xlsx, logo.png\n\nBonjour,\r\n\r\nvoici le budget.\r\n\n",
      forwardOfId: "INBOX:7",
    });
    expect(construireTransfert(message({ to: [] })).body).toContain("\nÀ : —\n\n");
  });
});

describe("screen texts", () => {
  it.each([
    [{ affichables: 1, nonChiffrees: 0 }, false, "Une image distante n’a pas été chargée : elle préviendrait l’expéditeur que vous avez ouvert ce message."],
    [{ affichables: 3, nonChiffrees: 0 }, false, "3 images distantes n’ont pas été chargées : elles préviendraient l’expéditeur que vous avez ouvert ce message."],
    [{ affichables: 1, nonChiffrees: 0 }, true, "Image affichée. L’expéditeur sait maintenant que vous avez ouvert ce message."],
    [{ affichables: 2, nonChiffrees: 1 }, true,
      "2 images affichées. L’expéditeur sait maintenant que vous avez ouvert ce message. Une autre image n’est pas chargeable : leur adresse n’est pas chiffrée, et l’aller-chercher révélerait l’ouverture de ce message à tout le réseau traversé."],
    [{ affichables: 0, nonChiffrees: 4 }, false,
      "4 autres images ne sont pas chargeables : leur adresse n’est pas chiffrée, et l’aller-chercher révélerait l’ouverture de ce message à tout le réseau traversé."],
    [{ affichables: 0, nonChiffrees: 0 }, false, ""],
  ])("remote images %j, shown %s", (images, shown, expected) => expect(phraseImages(images, shown)).toBe(expected));

  it("groups by local midnights", () => {
    const now = new Date(2026, 8, 3, 11, 12);
    const at = (month: number, day: number, h = 0, m = 0) => new Date(2026, month, day, h, m).toISOString();
    const rows: [string, string][] = [
      ["2037-06-15T08:00:00Z", "Dans le futur"],
      ["Mon, 15 Jun 2037 10:00:00 +0200", "Dans le futur"],
      [at(8, 4, 0, 0), "Dans le futur"],
      [at(8, 3, 23, 59), "Aujourd’hui"],
      [at(8, 3, 11, 13), "Aujourd’hui"],
      [at(8, 3, 0, 0), "Aujourd’hui"],
      [at(8, 2, 23, 59), "Hier"],
      [at(8, 2, 0, 0), "Hier"],
      [at(8, 1, 12), "Cette semaine"],
      [at(7, 27, 0, 0), "Cette semaine"],
      [at(7, 26, 23, 59), "Plus ancien"],
      ["illisible", "Plus ancien"],
    ];
    expect(rows.map(([d]) => groupeJour(d, now))).toEqual(rows.map(([, g]) => g));
  });

  it("keeps as today a message from a clock a little ahead near midnight, not one a day ahead", () => {
    const presqueMinuit = new Date(2026, 8, 3, 23, 50);
    const rows: [Date, string][] = [
      [new Date(2026, 8, 4, 0, 5), "Aujourd’hui"],
      [new Date(2026, 8, 4, 0, 50), "Aujourd’hui"],
      [new Date(2026, 8, 4, 1, 0), "Dans le futur"],
      [new Date(2026, 8, 5, 9, 0), "Dans le futur"],
    ];
    expect(rows.map(([d]) => groupeJour(d.toISOString(), presqueMinuit))).toEqual(rows.map(([, g]) => g));
  });

  it("splits recipients at commas and semicolons, dropping empty pieces", () => {
    expect(adressesDe(" a@example.test, b@example.test;c@example.test ; ")).toEqual([
      { email: "a@example.test" },
      { email: "b@example.test" },
      { email: "c@example.test" },
    ]);
    expect(adressesDe(" ;, ")).toEqual([]);
  });
});

describe("attachments offered", () => {
  it("leaves out the pictures drawn inside an HTML body, and only those", async () => {
    const { piecesAOffrir } = await import("./BlocMessage");
    const part = (id: string, fields: Partial<MailMessage["attachments"][number]>) => ({
      id, filename: "", mimeType: "image/png", size: 6, inline: true, ...fields,
    });
    const attachments = [
      part("1.2", { contentId: "dessinee@x" }),
      part("1.3", { contentId: "absente@x", mimeType: "image/jpeg", size: 5 * 1024 * 1024 }),
      part("1.4", { contentId: "non-citee@x", size: 7 }),
      part("2", { filename: "devis.pdf", mimeType: "application/pdf", inline: false }),
      part("3", { filename: "photo.png" }),
    ];
    // "AAECAwQF" is six octets; a seven-octet picture of the same type is not the one drawn.
    const html = message({ attachments, body: { text: "", html: '<p><img src="data:image/png;base64,AAEC\nAwQF"></p>' } });
    expect(piecesAOffrir(html).map((a) => a.id)).toEqual(["1.3", "1.4", "2", "3"]);
    // Drawn twice, offered never; a body without pictures and a text body hide nothing.
    const twice = message({ attachments, body: { text: "", html: '<img src="data:image/PNG;base64,AAECAwQF"><img src="data:image/png;base64,AAECAwQF">' } });
    expect(piecesAOffrir(twice).map((a) => a.id)).toEqual(["1.3", "1.4", "2", "3"]);
    expect(piecesAOffrir(message({ attachments, body: { text: "", html: "<p>x</p>" } })).map((a) => a.id)).toEqual(["1.2", "1.3", "1.4", "2", "3"]);
    expect(piecesAOffrir(message({ attachments })).map((a) => a.id)).toEqual(["1.2", "1.3", "1.4", "2", "3"]);
  });
});
