// vCard labels, reading (3.0 and 4.0) and writing (3.0).
import { describe, expect, it } from "vitest";
import { unfoldLines as unfoldCalendar } from "../ical/lines";
import { labelFromTypes, typesFromLabel } from "./labels";
import { parseContentLine, parseRevision, parseVCard, parseVCards, splitStructured, unescapeValue, unfoldLines } from "./read";
import { buildVCard, escapeValue, foldLine, type VCardDraft } from "./write";

function card(...lines: string[]): string {
  return ["BEGIN:VCARD", ...lines, "END:VCARD", ""].join("\r\n");
}

const utf8 = (text: string) => new TextEncoder().encode(text).length;

describe("type labels", () => {
  it.each([
    [["work", "voice"], "Professionnel"],
    [["CELL", "WORK"], "Mobile professionnel"],
    [["HOME", "FAX"], "Fax personnel"],
    [["INTERNET"], "Autre"],
    [["pref", " "], "Autre"],
    [["INTERNET", "Standard"], "Standard"],
    [["VOICE"], "Téléphone"],
  ])("%j reads as %s", (types, label) => {
    expect(labelFromTypes(types)).toBe(label);
  });

  it.each([
    ["Mobile professionnel", ["CELL", "WORK"]],
    ["  Téléphone  fixe ", ["VOICE"]],
    ["Télécopie", ["FAX"]],
    ["Autre", []],
    ["DIVERS", []],
    ["", []],
    ["Standard", ["STANDARD"]],
    ["Bureau d’Île-de-France", ["BUREAU-D-ILE-DE-FRANCE"]],
    ["***", []],
  ])("%j writes as %j", (label, types) => {
    expect(typesFromLabel(label)).toEqual(types);
  });
});

describe("reading cards", () => {
  it("reads a 4.0 card with its prefixes, a list of types in quotes and grouped lines", () => {
    const parsed = parseVCard(
      card(
        "VERSION:4.0",
        "UID:URN:uuid:0f0e-11",
        "FN:Jeanne Martin",
        "N:Martin;Jeanne;Marie;Dr;",
        'TEL;TYPE="work,voice";VALUE=uri:tel:+33-1-23',
        "item1.EMAIL;TYPE=INTERNET:mailto:jeanne@example.fr",
        "item1.X-ABLabel:Perso",
        "ORG:Dupont SA;Achats;Europe",
        "TITLE:Acheteuse",
        "ADR;TYPE=home:;;12 rue de la Paix;Paris;;75002;France",
        "ADR:;;;;;;",
        "NOTE:Ligne 1\\nLigne 2\\, suite",
        "REV:20260901T101500+0200",
      ),
    )!;
    expect(parsed).toMatchObject({
      version: "4.0",
      uid: "0f0e-11",
      formattedName: "Jeanne Martin",
      name: { family: "Martin", given: "Jeanne", additional: "Marie", prefix: "Dr", suffix: "" },
      organization: "Dupont SA",
      jobTitle: "Acheteuse",
      phones: [{ label: "Professionnel", number: "+33-1-23" }],
      emails: [{ label: "Perso", address: "jeanne@example.fr" }],
      addresses: [{ label: "Personnel", street: "12 rue de la Paix", city: "Paris", postalCode: "75002", country: "France" }],
      note: "Ligne 1\nLigne 2, suite",
      revision: "2026-09-01T08:15:00.000Z",
    });
    expect(parsed.properties.find((p) => p.name === "X-ABLABEL")).toMatchObject({ group: "item1", value: "Perso" });
  });

  it("reads parameters in the older form and quoted values with ';' and ':'", () => {
    expect(parseContentLine('EMAIL;WORK;PREF;X-N="a;b:c",d:x@y.fr')).toMatchObject({
      name: "EMAIL",
      params: { TYPE: ["WORK", "PREF"], "X-N": ["a;b:c", "d"] },
      value: "x@y.fr",
    });
    expect(parseContentLine(".X:1")?.name).toBe(".X");
    expect(parseContentLine("sans deux-points")).toBeUndefined();
  });

  it.each([
    { name: "an embedded 3.0 photo with TYPE=JPEG", lines: ["PHOTO;ENCODING=b;TYPE=JPEG:/9j/4A\tAQ SkZ"], url: "data:image/jpeg;base64,/9j/4AAQSkZ" },
    { name: "jpg and a MEDIATYPE", lines: ["PHOTO;ENCODING=BASE64;TYPE=jpg:AAAA", "PHOTO;ENCODING=b;MEDIATYPE=image/PNG:BBBB"], url: "data:image/jpeg;base64,AAAA" },
    { name: "a 4.0 data address used unchanged", lines: ["PHOTO:data:image/png;base64,iVBOR"], url: "data:image/png;base64,iVBOR" },
    { name: "an http address", lines: ["PHOTO;VALUE=uri:https://img.example/p.jpg"], url: "https://img.example/p.jpg" },
    { name: "a media type that is no image, then an image", lines: ["PHOTO;ENCODING=b;TYPE=text/html:PHNjcmlwdD4=", "PHOTO:data:image/gif;base64,R0lG"], url: "data:image/gif;base64,R0lG" },
    { name: "a data address that is no image", lines: ["PHOTO:data:text/html,<script>alert(1)</script>"], url: null },
    { name: "a media type that would break the address", lines: ["PHOTO;ENCODING=b;TYPE=\"png;charset=x,y\":AAAA"], url: null },
    { name: "an address of another scheme", lines: ["PHOTO:javascript:alert(1)"], url: null },
  ])("PHOTO: $name", ({ lines, url }) => {
    expect(parseVCard(card("FN:x", ...lines))?.photoUrl).toBe(url);
  });

  it.each([
    { line: "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Caf=C3=A9 cr=C3=A8me", value: "Café crème" },
    { line: "NOTE;CHARSET=ISO-8859-1;QUOTED-PRINTABLE:Caf=E9 cr=E8me", value: "Café crème" },
    { line: "NOTE;QUOTED-PRINTABLE:Caf=E9", value: "Café" },
    { line: "NOTE;CHARSET=x-unknown;ENCODING=QUOTED-PRINTABLE:=C3=A9t=C3=A9=0D=0Asuite", value: "été\nsuite" },
    { line: "NOTE;ENCODING=QUOTED-PRINTABLE:=4 =ZZ d=E9j=C3", value: "=4 =ZZ d\u00e9j\u00c3" },
  ])("decodes a 2.1 value: $line", ({ line, value }) => {
    expect(parseContentLine(line)).toMatchObject({ name: "NOTE", value, quotedPrintable: true });
  });

  it("joins QUOTED-PRINTABLE soft line breaks, and only in such values", () => {
    expect(unfoldLines("NOTE;ENCODING=QUOTED-PRINTABLE:un=\r\n deux=\r\ntrois\r\nX-B64:AAA=\r\nFN:x")).toEqual([
      "NOTE;ENCODING=QUOTED-PRINTABLE:un deuxtrois",
      "X-B64:AAA=",
      "FN:x",
    ]);
    expect(parseVCard(card("VERSION:2.1", "N;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Lef=C3=A8=", "vre;Zo=C3=A9;;;"))?.name).toMatchObject({ family: "Lefèvre", given: "Zoé" });
  });

  it("reads the label of a grouped item from its X-ABLabel, Apple's own labels in French", () => {
    const parsed = parseVCard(
      card("item1.TEL:+1", "ITEM1.X-ABLabel:_$!<Mobile>!$_", "item2.TEL;TYPE=HOME:+2", "item2.X-ABLabel:_$!<Other>!$_", "item3.TEL;TYPE=HOME:+3", "item4.X-ABLabel:orphelin"),
    );
    expect(parsed?.phones.map((p) => p.label)).toEqual(["Mobile", "Autre", "Personnel"]);
  });

  it("reads every CATEGORIES line", () => {
    expect(parseVCard(card("FN:x", "CATEGORIES:Clients,Favoris", "CATEGORIES:Golf\\, tennis", "CATEGORIES: ,"))?.categories).toEqual(["Clients", "Favoris", "Golf, tennis"]);
  });

  it("splits at separators that are not escaped, an escaped backslash included", () => {
    expect(splitStructured("a\\;b;c\\\\;d")).toEqual(["a\\;b", "c\\\\", "d"]);
    expect(unescapeValue("a\\;b\\,c\\nd\\\\e")).toBe("a;b,c\nd\\e");
  });

  it.each([
    ["20260901T101500Z", "2026-09-01T10:15:00.000Z"],
    ["20260901T101500", "2026-09-01T10:15:00.000Z"],
    ["20260901T101500-04:00", "2026-09-01T14:15:00.000Z"],
    ["2026-09-01T10:15:00Z", "2026-09-01T10:15:00.000Z"],
    ["bientôt", null],
    ["", null],
  ])("REV %j reads as %s", (text, iso) => {
    expect(parseRevision(text)).toBe(iso);
  });

  it("unfolds, drops a continuation without a line before it and blank lines", () => {
    expect(unfoldLines(" orphan\r\nFN:Jé\r\n rôme\n\n  \rNOTE:a\r\n\tb")).toEqual(["FN:Jérôme", "NOTE:ab"]);
  });

  it("reads every card of a text, dropping empty ones and those never ended", () => {
    const text = `${card("FN:A")}${card()}BEGIN:VCARD\r\nFN:B\r\nBEGIN:VCARD\r\nFN:C\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:D`;
    expect(parseVCards(text).map((c) => c.formattedName)).toEqual(["A", "C"]);
  });
});

const DRAFT: VCardDraft = {
  uid: " u-1 ",
  firstName: " Jeanne ",
  lastName: "Martin",
  company: "Dupont SA",
  jobTitle: "Acheteuse",
  emails: [{ label: "Professionnel", address: " jeanne@dupont.fr " }, { label: "Autre", address: " " }],
  phones: [{ label: "Mobile professionnel", number: "+33 6 00" }, { label: "Standard", number: "+33 1 00" }],
  addresses: [{ label: "Bureau", street: "1 place; du Marché", postalCode: "69001", city: "Lyon", country: "France", region: "ARA" }],
  notes: "  ",
  groups: ["Clients", " ", "favoris"],
  favorite: false,
};

describe("writing cards", () => {
  it("writes the managed fields in order with typed lines, REV in UTC and CRLF", () => {
    const text = buildVCard(DRAFT, { revision: new Date("2026-09-01T10:15:00.500Z") });
    expect(text.split("\r\n")).toEqual([
      "BEGIN:VCARD",
      "VERSION:3.0",
      "PRODID:-//NorvelSuite//CardDAV 1.0//FR",
      "UID:u-1",
      "FN:Jeanne Martin",
      "N:Martin;Jeanne;;;",
      "ORG:Dupont SA",
      "TITLE:Acheteuse",
      "EMAIL;TYPE=WORK:jeanne@dupont.fr",
      "TEL;TYPE=CELL,WORK:+33 6 00",
      "TEL;TYPE=STANDARD:+33 1 00",
      "ADR;TYPE=WORK:;;1 place\\; du Marché;Lyon;ARA;69001;France",
      "CATEGORIES:Clients",
      "REV:20260901T101500Z",
      "END:VCARD",
      "",
    ]);
  });

  it.each([
    { name: "the company", draft: { firstName: "", lastName: " ", company: "Dupont SA" }, fn: "Dupont SA" },
    { name: "the first address", draft: { firstName: "", lastName: "", company: "", emails: [{ label: "", address: "x@y.fr" }] }, fn: "x@y.fr" },
    { name: "Sans nom", draft: { firstName: "", lastName: "", company: undefined, emails: [] }, fn: "Sans nom" },
    { name: "the display name first", draft: { displayName: " Jeannot " }, fn: "Jeannot" },
  ])("falls back on $name for FN", ({ draft, fn }) => {
    expect(parseVCard(buildVCard({ ...DRAFT, ...draft }))?.formattedName).toBe(fn);
  });

  it("keeps the department, the names' other parts and every unmanaged line of the card rewritten", () => {
    const previous = card(
      "VERSION:3.0",
      "UID:u-1",
      "FN:Ancien",
      "N:Martin;Jeanne;Marie;Dr;Jr",
      "ORG:Ancienne SA;Achats;;Europe",
      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ",
      "BDAY:1980-04-01",
      "item2.X-ABLabel:Assistante",
      "X-OTHER-CLIENT;X-P=1:garde\\, moi",
      "CATEGORIES:Ancienne",
      "REV:20200101T000000Z",
    );
    const lines = unfoldLines(buildVCard({ ...DRAFT, favorite: true }, { preserveFrom: previous, revision: new Date("2026-09-01T10:15:00Z") }));
    expect(lines).toEqual(
      expect.arrayContaining([
        "N:Martin;Jeanne;Marie;Dr;Jr",
        "ORG:Dupont SA;Achats;Europe",
        "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ",
        "BDAY:1980-04-01",
        "item2.X-ABLabel:Assistante",
        "X-OTHER-CLIENT;X-P=1:garde\\, moi",
        "CATEGORIES:Clients,favoris",
        "REV:20260901T101500Z",
      ]),
    );
    expect(lines.filter((l) => /^(UID|FN|CATEGORIES|REV|VERSION)/.test(l))).toHaveLength(5);
    expect(lines.indexOf("BDAY:1980-04-01")).toBeLessThan(lines.indexOf("REV:20260901T101500Z"));
  });

  it.each([
    // A new number under the same label: the line's own parameters stay.
    ["a new number", "TEL;TYPE=CELL;PREF=1;VALUE=uri:tel:+33-6-00", { label: "Mobile", number: "tel:+33-6-11" }, "TEL;TYPE=CELL;PREF=1;VALUE=uri:tel:+33-6-11"],
    // A new label: its types replace TYPE, the preference and the other parameters stay.
    ["a new label", "TEL;TYPE=CELL,pref;X-SERVICE=a:+33 6 00", { label: "Professionnel", number: "+33 6 00" }, "TEL;X-SERVICE=a;TYPE=WORK,pref:+33 6 00"],
    // A label that X-ABLabel carries leaves TYPE as the phone wrote it.
    ["an item's own label", "item1.TEL;TYPE=CELL:+33 6 00\r\nitem1.X-ABLabel:Chalet", { label: "Chalet d’été", number: "+33 6 00" }, "item1.TEL;TYPE=CELL:+33 6 00"],
  ])("rewrites %s changing only what changed", (_name, read, phone, written) => {
    const previous = `BEGIN:VCARD\r\nVERSION:4.0\r\nUID:u-1\r\nFN:Jeanne Martin\r\n${read}\r\nEND:VCARD\r\n`;
    const lines = unfoldLines(buildVCard({ ...DRAFT, phones: [phone] }, { preserveFrom: previous }));
    expect(lines.filter((l) => /^(item1\.)?TEL/.test(l))).toEqual([written]);
  });

  it("adds or removes the favourite category as asked, whatever its case or accents", () => {
    const categories = (draft: Partial<VCardDraft>) => parseVCard(buildVCard({ ...DRAFT, ...draft }))?.categories;
    expect(categories({ groups: ["Clients"], favorite: true })).toEqual(["Clients", "Favoris"]);
    expect(categories({ groups: [" FAVORIS ", "Clients"], favorite: true })).toEqual(["FAVORIS", "Clients"]);
    expect(categories({ groups: ["Favorís", "Clients", "favoris"], favorite: false })).toEqual(["Clients"]);
  });

  it("folds 80 ASCII characters into 74 octets and a continuation of a blank and 6, never splitting a character", () => {
    expect(foldLine("x".repeat(80)).split("\r\n").map((l) => l.length)).toEqual([74, 7]);
    const long = `NOTE:${"é€😀".repeat(40)}`;
    const physical = foldLine(long).split("\r\n");
    expect(physical.every((l) => utf8(l) <= 74)).toBe(true);
    expect(unfoldCalendar(physical.join("\r\n"))).toEqual([long]);
  });

  it("escapes values so that no line break or separator leaves its field", () => {
    expect(escapeValue("a\\b;c,d\r\ne\nf")).toBe("a\\\\b\\;c\\,d\\ne\\nf");
    const text = buildVCard({ ...DRAFT, uid: "u\r\nX-A:1", notes: "n\nX-B:1", emails: [{ label: "Pro\nX-C:1", address: "a@b.c\r\nX-D:1" }] });
    const names = unfoldLines(text).map((l) => parseContentLine(l)?.name);
    expect(names.filter((n) => n?.startsWith("X-"))).toEqual([]);
  });
});
