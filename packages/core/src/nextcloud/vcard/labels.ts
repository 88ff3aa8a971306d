// French labels of vCard TYPE values and back. A label the user typed is never translated.

export const DEFAULT_TYPE_LABEL = "Autre";

const IGNORED: ReadonlySet<string> = new Set(["INTERNET", "PREF", "OTHER", "X-OTHER"]);
const STANDARD: ReadonlySet<string> = new Set(["WORK", "HOME", "CELL", "VOICE", "FAX"]);
const MAIN_ORDER = ["CELL", "FAX", "PAGER", "WORK", "HOME", "VOICE"] as const;
const LABELS: Readonly<Record<string, string>> = {
  WORK: "Professionnel",
  HOME: "Personnel",
  CELL: "Mobile",
  VOICE: "Téléphone",
  FAX: "Fax",
};
const ADJECTIVES: Readonly<Record<string, string>> = { WORK: "professionnel", HOME: "personnel" };

export function labelFromTypes(types: readonly string[], fallback: string = DEFAULT_TYPE_LABEL): string {
  const kept = types.map((t) => t.trim()).filter((t) => t !== "" && !IGNORED.has(t.toUpperCase()));
  if (kept.length === 0) return fallback;
  const custom = kept.find((t) => !STANDARD.has(t.toUpperCase()));
  if (custom !== undefined) return custom;
  const upper = kept.map((t) => t.toUpperCase());
  const main = MAIN_ORDER.find((t) => upper.includes(t));
  if (main === undefined) return fallback;
  const label = LABELS[main] ?? main;
  const other = ["WORK", "HOME"].find((t) => t !== main && upper.includes(t));
  return other ? `${label} ${ADJECTIVES[other]}` : label;
}

/** A label that the standard types say all of, so no X-ABLabel is needed to carry it. */
export function isStandardLabel(label: string): boolean {
  return typesFromLabel(label).every((type) => STANDARD.has(type));
}

// Apple's own labels, written as "_$!<Work>!$_" in an item's X-ABLabel.
const APPLE_LABELS: Readonly<Record<string, string>> = {
  work: "Professionnel",
  home: "Personnel",
  mobile: "Mobile",
  other: DEFAULT_TYPE_LABEL,
  main: "Principal",
  homefax: "Fax personnel",
  workfax: "Fax professionnel",
  otherfax: "Fax",
  pager: "Bip",
  iphone: "iPhone",
};

/** The label of an X-ABLabel value: Apple's own labels in French, any other as the user typed it. */
export function labelFromAppleLabel(value: string): string {
  const trimmed = value.trim();
  const apple = /^_\$!<(.*)>!\$_$/.exec(trimmed);
  if (!apple) return trimmed;
  const code = apple[1]!.trim();
  return Object.prototype.hasOwnProperty.call(APPLE_LABELS, code.toLowerCase()) ? APPLE_LABELS[code.toLowerCase()]! : code;
}

function withoutAccents(text: string): string {
  return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
}

/** Accents removed, upper case, every run outside A-Z, 0-9 and "-" made one "-", trimmed of "-". */
export function typeToken(text: string): string {
  return withoutAccents(text)
    .toUpperCase()
    .replace(/[^A-Z0-9-]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

const NEUTRAL: ReadonlySet<string> = new Set(["autre", "other", "divers"]);
const WORDS: Readonly<Record<string, string>> = {
  professionnel: "WORK",
  professionnelle: "WORK",
  bureau: "WORK",
  travail: "WORK",
  work: "WORK",
  pro: "WORK",
  boulot: "WORK",
  personnel: "HOME",
  personnelle: "HOME",
  domicile: "HOME",
  maison: "HOME",
  home: "HOME",
  prive: "HOME",
  mobile: "CELL",
  portable: "CELL",
  cell: "CELL",
  gsm: "CELL",
  telephone: "VOICE",
  fixe: "VOICE",
  voice: "VOICE",
  fax: "FAX",
  telecopie: "FAX",
  telecopieur: "FAX",
};

export function typesFromLabel(label: string): string[] {
  const folded = withoutAccents(label).trim().toLowerCase();
  if (folded === "" || NEUTRAL.has(folded)) return [];
  const types: string[] = [];
  for (const word of folded.split(/\s+/)) {
    const type = Object.prototype.hasOwnProperty.call(WORDS, word) ? WORDS[word] : undefined;
    if (type === undefined) {
      const token = typeToken(label);
      return token === "" ? [] : [token];
    }
    if (!types.includes(type)) types.push(type);
  }
  return types;
}
