// The mail screen's computed texts and small pure rules: remote-image sentences, day groups of
// the conversation list, and the recipients typed in the compose window.
import type { MailAddress, MailAttachment, MailFolderKind } from "@norvel/types";
import type { IconName } from "@norvel/ui";
import type { ImagesDistantes } from "./sanitize";

export const ICONES_DOSSIER: Readonly<Record<MailFolderKind, IconName>> = {
  inbox: "inbox",
  starred: "star",
  sent: "send",
  drafts: "drafts",
  archive: "archive",
  trash: "trash",
  spam: "alertTriangle",
  custom: "folder",
};

/**
 * Over a body whose markup is too heavy to be drawn without holding the window: where its pictures
 * are, as far as this is true. Those the message carries are offered among its attachments; those
 * its markup fetches from the web are nowhere (none is fetched, none is offered).
 */
export function corpsTropLourd(images: { readonly jointes: boolean; readonly distantes: boolean }): string {
  const debut = "Ce message est trop volumineux pour être mis en forme sans bloquer la fenêtre : il est affiché en texte brut";
  if (images.jointes && images.distantes) {
    return `${debut}. Ses images jointes sont parmi les pièces jointes ; ses images distantes ne sont pas affichées.`;
  }
  if (images.jointes) return `${debut}, et ses images sont parmi les pièces jointes.`;
  if (images.distantes) return `${debut}, sans ses images distantes.`;
  return `${debut}.`;
}

/** Under the part of a long text body drawn so far. */
export const TEXTE_SUITE = "Afficher la suite du message";

/**
 * An attachment as its button names it, and what the button does: by its file name, else by its
 * kind, since the pictures of a message's markup often have no name.
 */
export function nomDePiece(piece: Pick<MailAttachment, "filename" | "mimeType">): { nom: string; action: string } {
  const fichier = piece.filename.trim();
  if (fichier !== "") return { nom: fichier, action: `Enregistrer ${fichier}` };
  const [type, sousType = ""] = piece.mimeType.toLowerCase().split("/");
  if (type !== "image") return { nom: "Pièce jointe", action: "Enregistrer la pièce jointe" };
  const format = (/^[a-z0-9.-]+/.exec(sousType.replace(/^x-/, ""))?.[0] ?? "").toUpperCase();
  return format === "" ? { nom: "Image", action: "Enregistrer l’image" } : { nom: `Image ${format}`, action: `Enregistrer l’image ${format}` };
}

/** The banner's sentences over remote images; empty when the message has none. */
export function phraseImages(images: ImagesDistantes, affichees: boolean): string {
  const phrases: string[] = [];
  const n = images.affichables;
  if (n > 0 && !affichees) {
    phrases.push(
      n === 1
        ? "Une image distante n’a pas été chargée : elle préviendrait l’expéditeur que vous avez ouvert ce message."
        : `${n} images distantes n’ont pas été chargées : elles préviendraient l’expéditeur que vous avez ouvert ce message.`,
    );
  } else if (n > 0) {
    phrases.push(
      `${n === 1 ? "Image affichée" : `${n} images affichées`}. L’expéditeur sait maintenant que vous avez ouvert ce message.`,
    );
  }
  const m = images.nonChiffrees;
  if (m > 0) {
    phrases.push(
      `${m === 1 ? "Une autre image n’est pas chargeable" : `${m} autres images ne sont pas chargeables`} : leur adresse n’est pas chiffrée, et l’aller-chercher révélerait l’ouverture de ce message à tout le réseau traversé.`,
    );
  }
  return phrases.join(" ");
}

export type GroupeJour = "Dans le futur" | "Aujourd’hui" | "Hier" | "Cette semaine" | "Plus ancien";

/** In the list's order, newest first: a date to come sorts above today. */
export const GROUPES_JOUR: readonly GroupeJour[] = ["Dans le futur", "Aujourd’hui", "Hier", "Cette semaine", "Plus ancien"];

/** How far past the end of today a sender's clock may run ahead and its message still read as today's. */
export const AVANCE_TOLEREE_MS = 60 * 60 * 1000;

/**
 * The day group of a date, from local midnights (a date that cannot be read is older). A date
 * after today, past a clock's usual lead, is nobody's today: a wrong clock or a forged header.
 */
export function groupeJour(date: string, maintenant: Date = new Date()): GroupeJour {
  const t = new Date(date).getTime();
  const minuit = (jours: number) => new Date(maintenant.getFullYear(), maintenant.getMonth(), maintenant.getDate() - jours).getTime();
  if (Number.isNaN(t)) return "Plus ancien";
  if (t >= minuit(-1) && t > maintenant.getTime() + AVANCE_TOLEREE_MS) return "Dans le futur";
  if (t >= minuit(0)) return "Aujourd’hui";
  if (t >= minuit(1)) return "Hier";
  if (t >= minuit(7)) return "Cette semaine";
  return "Plus ancien";
}

/** "a@x, b@y; c@z" as three recipients: split at "," and ";", trimmed, empty pieces dropped. */
export function adressesDe(text: string): MailAddress[] {
  return text
    .split(/[,;]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "")
    .map((email) => ({ email }));
}

/** "dossier" or "dossiers". */
export function nombreDossiers(n: number): string {
  return `${n} dossier${n > 1 ? "s" : ""}`;
}

/** What a click on a link of a message opens, or why it opens nothing. */
export type LienDuMessage = { readonly url: string } | { readonly raison: string };

const SCHEMES_OUVERTS = /^(https?|mailto|tel):/i;
const SCHEMES_REFUSES = "NorvelSuite n’ouvre que les liens web, de messagerie et de téléphone.";
// Spaces as the web's address parser drops them around an address.
// eslint-disable-next-line no-control-regex
const ESPACES_AUTOUR = /^[\u0000-\u0020]+|[\u0000-\u0020]+$/g;

// A site's name as the web reads it, in Latin letters alone ("xn--…" for others), or "".
function nomLatin(adresse: string): string {
  try {
    return new URL(adresse).hostname;
  } catch {
    return "";
  }
}

/**
 * A link's address as a message wrote it: opened as written, spaces around it dropped as a browser
 * drops them; refused with the reason when it cannot be opened as the user sees it (an address cut
 * by a line break, which a browser would join into another one; a site named in other letters than
 * Latin ones, which can pass for another site; anything but the web, mail and telephone).
 */
export function lienDuMessage(href: string | null): LienDuMessage {
  if (href === null) return { raison: SCHEMES_REFUSES };
  const adresse = href.replace(ESPACES_AUTOUR, "");
  if (/[\t\n\r]/.test(adresse)) {
    return { raison: "Son adresse est coupée par un retour à la ligne : elle ne mène pas forcément là où son texte le laisse croire." };
  }
  if (!SCHEMES_OUVERTS.test(adresse)) return { raison: SCHEMES_REFUSES };
  if (/^https?:/i.test(adresse)) {
    const hote = /^https?:\/\/([^/?#]*)/i.exec(adresse)?.[1]?.replace(/^[^@]*@/, "") ?? "";
    if (hote === "") return { raison: "Son adresse ne nomme aucun site." };
    // eslint-disable-next-line no-control-regex
    if (/[^\x00-\x7f]/.test(hote)) {
      // Its spelling in Latin letters alone, as the web reads it, tells it from the one it imitates.
      const latin = nomLatin(adresse);
      const lu = latin !== "" && latin !== hote ? ` (${latin})` : "";
      return { raison: `Le nom du site, « ${hote} »${lu}, contient des lettres non latines, qui peuvent imiter celles d’un autre site.` };
    }
    if (/\s/.test(adresse)) return { raison: "Son adresse contient des espaces : elle n’est pas lisible." };
  }
  return { url: adresse };
}
