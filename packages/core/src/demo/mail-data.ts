// The demonstration mailbox: 50 messages of a joinery company's last five weeks, dated back from
// the reference instant so that the set reads the same whatever day it is opened.
import type { MailAddress, MailAttachment, MailFolder, MailMessage } from "@norvel/types";
import { DEMO_DOMAIN, DEMO_OWNER } from "../auth/demo-auth/data";
import { typographier } from "./typography";

export const MAINTENANT = "2026-09-03T09:12:00.000Z";
const NOW_MS = Date.parse(MAINTENANT);

export const MAIL_FOLDERS: readonly MailFolder[] = [
  { id: "dossier-reception", name: "Boîte de réception", kind: "inbox", parentId: null, unreadCount: 0, totalCount: 0, remotePath: "INBOX" },
  { id: "dossier-favoris", name: "Favoris", kind: "starred", parentId: null, unreadCount: 0, totalCount: 0, remotePath: "INBOX/Favoris" },
  { id: "dossier-envoyes", name: "Envoyés", kind: "sent", parentId: null, unreadCount: 0, totalCount: 0, remotePath: "INBOX/Sent" },
  { id: "dossier-brouillons", name: "Brouillons", kind: "drafts", parentId: null, unreadCount: 0, totalCount: 0, remotePath: "INBOX/Drafts" },
  { id: "dossier-archives", name: "Archives", kind: "archive", parentId: null, unreadCount: 0, totalCount: 0, remotePath: "INBOX/Archive" },
  { id: "dossier-corbeille", name: "Corbeille", kind: "trash", parentId: null, unreadCount: 0, totalCount: 0, remotePath: "INBOX/Trash" },
  { id: "dossier-indesirables", name: "Indésirables", kind: "spam", parentId: null, unreadCount: 0, totalCount: 0, remotePath: "INBOX/Junk" },
  {
    id: "dossier-chantiers-2026",
    name: "Chantiers 2026",
    kind: "custom",
    parentId: "dossier-reception",
    unreadCount: 0,
    totalCount: 0,
    remotePath: "INBOX/Chantiers 2026",
  },
];

type FolderKey = "inbox" | "sent" | "drafts" | "archive" | "trash" | "spam" | "chantiers";
const FOLDER_IDS: Readonly<Record<FolderKey, string>> = {
  inbox: "dossier-reception",
  sent: "dossier-envoyes",
  drafts: "dossier-brouillons",
  archive: "dossier-archives",
  trash: "dossier-corbeille",
  spam: "dossier-indesirables",
  chantiers: "dossier-chantiers-2026",
};

interface Person {
  readonly name: string;
  readonly email: string;
  /** Signature lines after the name. */
  readonly signature: readonly string[];
}

const OWNER: Person = {
  name: DEMO_OWNER.displayName,
  email: DEMO_OWNER.email,
  signature: ["Gérant — Atelier Marchal Agencement", "12 rue des Ardoisiers, 49100 Angers", "02 41 86 52 10"],
};

const P = {
  verdier: { name: "Claire Verdier", email: "c.verdier@verdier-habitat.fr", signature: ["Verdier Habitat"] },
  dufresne: { name: "Hélène Dufresne", email: "h.dufresne@dufresne-architectes.fr", signature: ["Architecte DPLG", "Dufresne Architectes, Angers"] },
  perrin: { name: "Nadia Perrin", email: "n.perrin@bois-panneaux-ouest.fr", signature: ["Service commercial", "Bois & Panneaux de l’Ouest"] },
  lefort: { name: "Thomas Lefort", email: `thomas.lefort@${DEMO_DOMAIN}`, signature: ["Conducteur de travaux"] },
  giraud: { name: "Laurence Giraud", email: "l.giraud@cabinet-giraud-expertise.fr", signature: ["Expert-comptable", "Cabinet Giraud Expertise"] },
  garnier: { name: "Benoît Garnier", email: "benoit.garnier@mailo.fr", signature: [] },
  mairie: { name: "Mairie de Trélazé — Commande publique", email: "marches@ville-trelaze.example.fr", signature: ["Service de la commande publique", "Mairie de Trélazé"] },
  moreau: { name: "Lucas Moreau", email: `lucas.moreau@${DEMO_DOMAIN}`, signature: ["Apprenti menuisier"] },
  roux: { name: "Isabelle Roux", email: "isabelle.roux@sci-les-tilleuls.fr", signature: ["Gérante, SCI Les Tilleuls"] },
  benali: { name: "Karim Benali", email: "contact@benali-electricite.fr", signature: ["Benali Électricité", "06 62 18 40 77"] },
  chauvin: { name: "Valérie Chauvin", email: "v.chauvin@assurances-loire-artisans.fr", signature: ["Chargée de clientèle professionnels", "Assurances Loire Artisans"] },
  herve: { name: "Pascal Hervé", email: "pascal.herve@orange-mail.example.fr", signature: [] },
  lambert: { name: "Sophie Lambert", email: `sophie.lambert@${DEMO_DOMAIN}`, signature: ["Assistante administrative"] },
  banque: { name: "Banque Régionale de l’Ouest", email: "ne-pas-repondre@bro-entreprises.example.fr", signature: ["Votre conseiller professionnel"] },
  lettre: { name: "La Lettre de l’Agencement", email: "lettre@agencement-info.example.fr", signature: ["La rédaction"] },
  outillage: { name: "Outillage Pro Direct", email: "offres@outillage-pro-direct.example.com", signature: ["L’équipe Outillage Pro Direct"] },
  salon: { name: "Salon Habitat & Bois", email: "exposants@salon-habitat-bois.example.fr", signature: ["Service exposants"] },
  spam1: { name: "Service Gagnants", email: "gagnant-2026@prix-express.example.net", signature: [] },
  spam2: { name: "Support Compte", email: "securite@verif-compte-client.example.net", signature: [] },
  tessier: { name: "Marc Tessier", email: "m.tessier@quincaillerie-angevine.fr", signature: ["Quincaillerie Angevine"] },
  caron: { name: "Mathieu Caron", email: `mathieu.caron@${DEMO_DOMAIN}`, signature: ["Chef d’atelier"] },
  fontaine: { name: "Éric Fontaine", email: "eric.fontaine@laposte-mail.example.fr", signature: [] },
  noel: { name: "Stéphane Noël", email: "s.noel@marbrerie-du-layon.fr", signature: ["Marbrerie du Layon"] },
  impots: { name: "Service des impôts des entreprises", email: "sie.angers@impots-pro.example.fr", signature: ["SIE d’Angers"] },
} satisfies Record<string, Person>;

type PersonKey = keyof typeof P | "owner";
const person = (key: PersonKey): Person => (key === "owner" ? OWNER : P[key]);

interface Seed {
  readonly n: number;
  readonly fil: number;
  readonly folder: FolderKey;
  readonly from: PersonKey;
  readonly to: readonly PersonKey[];
  readonly cc?: readonly PersonKey[];
  /** Days, hours, minutes before the reference instant. */
  readonly ago: readonly [number, number, number];
  readonly subject: string;
  readonly greeting?: string;
  readonly paragraphs: readonly string[];
  readonly bullets?: readonly string[];
  /** A paragraph after the list. */
  readonly after?: string;
  /** Quotes the previous message of the conversation. */
  readonly quote?: boolean;
  readonly unread?: boolean;
  readonly flagged?: boolean;
  readonly answered?: boolean;
  readonly attachments?: readonly (readonly [string, number])[];
  /** Closing formula; none for automatic senders. */
  readonly closing?: string;
}

const SEEDS: readonly Seed[] = [
  // fil-01: the Verdier kitchen and dressing quotation of April.
  {
    n: 1, fil: 1, folder: "inbox", from: "verdier", to: ["owner"], ago: [36, 2, 14], answered: true,
    subject: "Devis d'avril — quelques questions",
    greeting: "Bonjour Monsieur Marchal,",
    paragraphs: [
      "Nous avons enfin pris le temps de relire votre devis d'avril pour la cuisine et le dressing de la rue Lebrun. Le projet nous plaît beaucoup, mais nous avons quelques questions avant de nous décider.",
    ],
    bullets: [
      "Le chêne massif pour les façades est-il vraiment nécessaire, ou un plaqué chêne serait-il aussi solide ?",
      "Peut-on ajouter un tiroir à épices à côté de la plaque ?",
      "Quel serait le délai de fabrication si nous signons en septembre ?",
    ],
    after: "Je vous joins une photo de la cuisine actuelle, prise depuis l'entrée, pour que vous voyiez les arrivées d'eau.",
    attachments: [["Photo_cuisine_actuelle.jpg", 2_418_902]],
    closing: "Bien cordialement,",
  },
  {
    n: 2, fil: 1, folder: "sent", from: "owner", to: ["verdier"], ago: [35, 20, 3], quote: true,
    subject: "Re: Devis d'avril — quelques questions",
    greeting: "Bonjour Madame Verdier,",
    paragraphs: [
      "Merci pour votre retour et pour la photo, très utile pour les arrivées d'eau.",
      "Le plaqué chêne sur panneau de qualité est tout aussi solide en façade ; le massif se justifie surtout pour le plan de travail et les chants visibles. Je vous joins une variante du devis avec des façades plaquées et le tiroir à épices : elle revient à 14 860 € TTC au lieu de 16 240 € TTC.",
      "Pour une signature en septembre, comptez six semaines de fabrication, puis trois jours de pose.",
    ],
    attachments: [["Devis_Verdier_2026-04_variante.pdf", 412_880]],
    closing: "Bien à vous,",
  },
  {
    n: 3, fil: 1, folder: "inbox", from: "verdier", to: ["owner"], ago: [20, 3, 41], quote: true, answered: true,
    subject: "Re: Devis d'avril — quelques questions",
    greeting: "Bonjour,",
    paragraphs: [
      "Nous rentrons de vacances et avons regardé la variante. Mon mari préfère garder le massif pour le dressing, et le plaqué pour la cuisine. Est-ce possible de panacher ?",
      "Nous serions aussi intéressés par un éclairage sous les meubles hauts.",
    ],
    closing: "Merci d'avance,",
  },
  {
    n: 4, fil: 1, folder: "sent", from: "owner", to: ["verdier"], ago: [19, 22, 6], quote: true,
    subject: "Re: Devis d'avril — quelques questions",
    greeting: "Bonjour Madame Verdier,",
    paragraphs: [
      "Oui, c'est tout à fait possible : massif pour le dressing, plaqué pour la cuisine. L'éclairage LED sous les meubles hauts ajoute environ 620 € TTC, pose et raccordement compris par notre électricien partenaire.",
      "Je vous propose de passer le jeudi 10 septembre à 14:30 pour reprendre les cotes et finaliser le devis ensemble. Cela vous convient-il ?",
    ],
    closing: "Bien à vous,",
  },
  {
    n: 5, fil: 1, folder: "inbox", from: "verdier", to: ["owner"], ago: [1, 20, 32], quote: true, unread: true, flagged: true,
    subject: "Re: Devis d'avril — quelques questions",
    greeting: "Bonjour Monsieur Marchal,",
    paragraphs: [
      "Pardon pour ce long silence. Nous sommes d'accord sur le principe du devis d'avril avec les modifications évoquées. Le jeudi 10 septembre nous convient, mais plutôt à 16:00 si possible.",
      "Où en est le devis mis à jour ? Nous aimerions le recevoir avant le rendez-vous pour en parler entre nous.",
    ],
    closing: "Bien cordialement,",
  },

  // fil-02: the Rousseau worksite with the architect.
  {
    n: 6, fil: 2, folder: "chantiers", from: "dufresne", to: ["owner"], cc: ["lefort"], ago: [9, 4, 18], answered: true,
    subject: "Chantier Rousseau — plans cuisine indice B",
    greeting: "Bonjour Julien,",
    paragraphs: [
      "Vous trouverez ci-joint l'indice B des plans de la cuisine Rousseau et le CCTP du lot menuiserie. Les principales évolutions :",
    ],
    bullets: ["îlot central élargi à 110 cm", "colonne four déplacée contre le mur porteur", "suppression de la niche du réfrigérateur américain"],
    after: "Merci de me confirmer que cela ne change pas votre planning de fabrication.",
    attachments: [["Plan_cuisine_Rousseau_indiceB.pdf", 3_874_112], ["CCTP_lot_menuiserie_Rousseau.pdf", 1_204_530]],
    closing: "Bien cordialement,",
  },
  {
    n: 7, fil: 2, folder: "sent", from: "owner", to: ["dufresne"], cc: ["lefort"], ago: [9, 1, 2], quote: true,
    subject: "Re: Chantier Rousseau — plans cuisine indice B",
    greeting: "Bonjour Hélène,",
    paragraphs: [
      "Bien reçu, merci. L'îlot élargi tient dans nos panneaux standards, le planning reste donc le même : fabrication semaine 37, pose à partir du 21 septembre.",
      "Un point reste ouvert : la hauteur du plan de travail de l'îlot, 90 ou 94 cm ? Le client hésitait.",
    ],
    closing: "Bonne journée,",
  },
  {
    n: 8, fil: 2, folder: "chantiers", from: "dufresne", to: ["owner"], ago: [2, 6, 45], quote: true, answered: true,
    subject: "Re: Chantier Rousseau — plans cuisine indice B",
    greeting: "Julien,",
    paragraphs: [
      "Les Rousseau ont tranché : 94 cm pour l'îlot. Voici l'indice C avec cette cote et la position définitive des prises.",
    ],
    attachments: [["Plan_cuisine_Rousseau_indiceC.pdf", 4_018_774]],
    closing: "Cordialement,",
  },
  {
    n: 9, fil: 2, folder: "sent", from: "owner", to: ["dufresne"], ago: [2, 2, 10], quote: true,
    subject: "Re: Chantier Rousseau — plans cuisine indice B",
    greeting: "Hélène,",
    paragraphs: ["Parfait, nous lançons la découpe sur la base de l'indice C. Je préviens Karim Benali pour la position des prises."],
    closing: "Merci,",
  },

  // fil-03: the oak panel order.
  {
    n: 10, fil: 3, folder: "sent", from: "owner", to: ["perrin"], cc: ["lefort"], ago: [6, 5, 20],
    subject: "Commande panneaux chêne — chantier Rousseau",
    greeting: "Bonjour Madame Perrin,",
    paragraphs: [
      "Suite à notre échange téléphonique, voici notre bon de commande n° 2026-118 : 18 panneaux de chêne plaqué 19 mm et 6 panneaux de chêne massif lamellé-collé 26 mm.",
      "Pouvez-vous me confirmer une livraison à l'atelier au plus tard le vendredi 11 septembre ?",
    ],
    attachments: [["Bon_de_commande_2026-118.pdf", 98_216]],
    closing: "Merci par avance,",
  },
  {
    n: 11, fil: 3, folder: "inbox", from: "perrin", to: ["owner"], ago: [5, 22, 7], quote: true, answered: true,
    subject: "Re: Commande panneaux chêne — chantier Rousseau",
    greeting: "Bonjour Monsieur Marchal,",
    paragraphs: [
      "Nous accusons réception de votre commande. Les panneaux plaqués sont en stock ; le lamellé-collé 26 mm arrive chez nous le 8 septembre. Livraison possible le 10 septembre au matin.",
    ],
    attachments: [["Accuse_reception_commande_118.pdf", 74_318]],
    closing: "Bien cordialement,",
  },
  {
    n: 12, fil: 3, folder: "sent", from: "owner", to: ["perrin"], ago: [5, 20, 44], quote: true,
    subject: "Re: Commande panneaux chêne — chantier Rousseau",
    greeting: "Bonjour,",
    paragraphs: ["Le 10 septembre au matin nous va très bien. Merci de prévenir le chauffeur que l'accès se fait par la cour arrière."],
    closing: "Bonne journée,",
  },

  // fil-04: the fitting schedule of September.
  {
    n: 13, fil: 4, folder: "inbox", from: "lefort", to: ["owner"], cc: ["caron"], ago: [4, 3, 12], answered: true, flagged: true,
    subject: "Planning de pose septembre",
    greeting: "Salut Julien,",
    paragraphs: [
      "Voici le planning de pose de septembre. Deux semaines chargées, la 38 et la 39, avec Rousseau et la bibliothèque du cabinet Delmas en parallèle.",
      "Il faudrait qu'on décide qui part sur Delmas : Lucas n'est pas encore autonome sur la pose.",
    ],
    attachments: [["Planning_pose_septembre_2026.xlsx", 186_440]],
    closing: "À plus,",
  },
  {
    n: 14, fil: 4, folder: "sent", from: "owner", to: ["lefort"], cc: ["lambert"], ago: [4, 1, 30], quote: true,
    subject: "Re: Planning de pose septembre",
    greeting: "Thomas,",
    paragraphs: [
      "Merci pour le planning. Je prends Delmas avec Lucas en semaine 38, tu restes sur Rousseau avec Mathieu.",
      "Sophie, peux-tu réserver le fourgon pour la semaine 38 ?",
    ],
    closing: "Merci à vous deux,",
  },
  {
    n: 15, fil: 4, folder: "inbox", from: "lefort", to: ["owner"], ago: [0, 3, 10], quote: true, unread: true,
    subject: "Re: Planning de pose septembre",
    greeting: "Julien,",
    paragraphs: ["Ça me va. Attention, la livraison du quartz pour Rousseau est décalée : je te transfère le message de la marbrerie dès que je l'ai."],
    closing: "Thomas",
  },

  // fil-05: the accountant.
  {
    n: 16, fil: 5, folder: "inbox", from: "giraud", to: ["owner"], ago: [12, 0, 40], answered: true,
    subject: "Situation intermédiaire au 31 juillet",
    greeting: "Bonjour Monsieur Marchal,",
    paragraphs: [
      "Comme convenu, je vous adresse la situation intermédiaire arrêtée au 31 juillet 2026 et la balance générale. Le chiffre d'affaires atteint 1 184 300 € HT sur sept mois, en hausse de 9 % sur un an.",
      "Nous pourrons en parler lors de notre rendez-vous de septembre.",
    ],
    attachments: [["Situation_intermediaire_2026-07.pdf", 642_380], ["Balance_generale_2026-07.pdf", 318_904]],
    closing: "Bien cordialement,",
  },
  {
    n: 17, fil: 5, folder: "sent", from: "owner", to: ["giraud"], ago: [11, 20, 5], quote: true,
    subject: "Re: Situation intermédiaire au 31 juillet",
    greeting: "Bonjour Madame Giraud,",
    paragraphs: ["Merci pour ces documents. Pouvons-nous fixer notre rendez-vous la semaine du 14 septembre ? J'aimerais aborder l'investissement dans une nouvelle plaqueuse de chants."],
    closing: "Bien à vous,",
  },
  {
    n: 18, fil: 5, folder: "inbox", from: "giraud", to: ["owner"], ago: [0, 22, 3], unread: true,
    subject: "Re: Situation intermédiaire au 31 juillet",
    greeting: "Bonjour,",
    paragraphs: ["Je vous propose le mardi 15 septembre à 10:00 au cabinet. Pensez à apporter les devis de la plaqueuse : nous regarderons le crédit-bail et l'achat."],
    closing: "Cordialement,",
  },

  // fil-06: a client asking for a measuring visit.
  {
    n: 19, fil: 6, folder: "inbox", from: "garnier", to: ["owner"], ago: [7, 0, 25], answered: true,
    subject: "Rendez-vous pour un placard sous escalier",
    greeting: "Bonjour,",
    paragraphs: ["Un voisin m'a recommandé votre atelier. Je souhaiterais faire aménager le dessous de mon escalier en placards et tiroirs. Pourriez-vous passer prendre les mesures ?"],
    closing: "Merci,",
  },
  {
    n: 20, fil: 6, folder: "sent", from: "owner", to: ["garnier"], ago: [6, 23, 1], quote: true,
    subject: "Re: Rendez-vous pour un placard sous escalier",
    greeting: "Bonjour Monsieur Garnier,",
    paragraphs: ["Avec plaisir. Je peux passer le mardi 8 septembre à 17:30 ; le métré prend une demi-heure et le devis vous parvient sous huit jours."],
    closing: "Bien cordialement,",
  },

  // fil-07: a public tender of the town (archived).
  {
    n: 21, fil: 7, folder: "archive", from: "mairie", to: ["owner"], ago: [28, 1, 0], answered: true,
    subject: "Consultation — menuiseries intérieures de l'école Brossolette",
    greeting: "Madame, Monsieur,",
    paragraphs: [
      "La commune de Trélazé lance une consultation en procédure adaptée pour le lot menuiseries intérieures de la rénovation de l'école Brossolette. Les offres sont à remettre avant le 25 septembre 2026 à 12:00.",
    ],
    attachments: [
      ["Reglement_consultation_ecole_Brossolette.pdf", 2_987_114],
      ["CCAP_menuiseries_interieures.pdf", 1_512_066],
      ["Plans_DCE_ecole_Brossolette.pdf", 18_742_336],
    ],
    closing: "Veuillez agréer nos salutations distinguées.",
  },
  {
    n: 22, fil: 7, folder: "archive", from: "mairie", to: ["owner"], ago: [27, 2, 30],
    subject: "Rectificatif — consultation école Brossolette",
    greeting: "Madame, Monsieur,",
    paragraphs: ["Une visite du site, facultative, est organisée le 9 septembre à 9:30. La date limite de remise des offres est inchangée."],
    closing: "Veuillez agréer nos salutations distinguées.",
  },

  // fil-08: the apprentice.
  {
    n: 23, fil: 8, folder: "inbox", from: "moreau", to: ["owner"], ago: [1, 3, 20], answered: true,
    subject: "Absence vendredi — CFA",
    greeting: "Bonjour Julien,",
    paragraphs: ["Je serai au CFA vendredi toute la journée pour l'examen blanc de dessin technique. Je rattraperai lundi pour les caissons de Delmas."],
    closing: "Merci, bonne journée",
  },
  {
    n: 24, fil: 8, folder: "sent", from: "owner", to: ["moreau"], ago: [1, 1, 15], quote: true,
    subject: "Re: Absence vendredi — CFA",
    greeting: "Lucas,",
    paragraphs: ["Pas de souci, bon courage pour l'examen ! Préviens Mathieu pour qu'il prépare les caissons sans toi."],
    closing: "Julien",
  },

  // fil-09: a client's deposit invoice.
  {
    n: 25, fil: 9, folder: "inbox", from: "roux", to: ["owner"], ago: [3, 5, 2], answered: true,
    subject: "Facture d'acompte — agencement des bureaux",
    greeting: "Bonjour,",
    paragraphs: ["Pourriez-vous nous envoyer la facture d'acompte de 30 % pour l'agencement des bureaux de la SCI ? Notre comptable clôture le trimestre."],
    closing: "Cordialement,",
  },
  {
    n: 26, fil: 9, folder: "sent", from: "owner", to: ["roux"], cc: ["lambert"], ago: [3, 2, 48],
    subject: "Re: Facture d'acompte — agencement des bureaux",
    greeting: "Bonjour Madame Roux,",
    paragraphs: ["Voici la facture d'acompte F2026-087, d'un montant de 8 640 € TTC, payable par virement sous trente jours."],
    attachments: [["Facture_acompte_F2026-087.pdf", 156_210]],
    closing: "Bien cordialement,",
  },

  // fil-10: the electrician on the Rousseau worksite.
  {
    n: 27, fil: 10, folder: "chantiers", from: "benali", to: ["owner"], cc: ["lefort"], ago: [8, 0, 12], answered: true,
    subject: "Rousseau — prises de l'îlot",
    greeting: "Bonjour Julien,",
    paragraphs: ["Pour l'îlot des Rousseau, il me faut la réservation des gaines avant la pose du plan de travail. Tu peux me donner le jour exact de pose des caissons ?"],
    closing: "Karim",
  },
  {
    n: 28, fil: 10, folder: "chantiers", from: "benali", to: ["owner"], cc: ["lefort"], ago: [7, 2, 33], answered: true,
    subject: "Re: Rousseau — prises de l'îlot",
    greeting: "Julien,",
    paragraphs: ["Suite à notre appel : je passe le 22 septembre à 8:00, avant votre équipe. Prévois un accès à l'eau et au tableau."],
    closing: "Karim",
  },

  // fil-11: the insurance renewal.
  {
    n: 29, fil: 11, folder: "archive", from: "chauvin", to: ["owner"], ago: [31, 4, 0], answered: true,
    subject: "Échéance de votre contrat RC décennale",
    greeting: "Bonjour Monsieur Marchal,",
    paragraphs: ["Votre contrat de responsabilité civile décennale arrive à échéance le 30 septembre. Vous trouverez l'avis d'échéance ci-joint, avec une prime annuelle de 4 280 € TTC."],
    attachments: [["Avis_echeance_RC_decennale_2026.pdf", 388_004]],
    closing: "Bien cordialement,",
  },
  {
    n: 30, fil: 11, folder: "sent", from: "owner", to: ["chauvin"], ago: [30, 22, 15],
    subject: "Re: Échéance de votre contrat RC décennale",
    greeting: "Bonjour Madame Chauvin,",
    paragraphs: ["Merci. Je reconduis le contrat ; pouvez-vous m'envoyer l'attestation 2027 dès qu'elle sera prête ? Les maîtres d'ouvrage la demandent avec chaque devis."],
    closing: "Bien à vous,",
  },

  // fil-12: a client's request, with a reply still in the drafts.
  {
    n: 31, fil: 12, folder: "inbox", from: "herve", to: ["owner"], ago: [2, 4, 0],
    subject: "Meuble TV sur mesure",
    greeting: "Bonjour,",
    paragraphs: ["Je cherche un meuble TV suspendu de 240 cm en noyer, avec deux niches ouvertes. Est-ce le genre de projet que vous réalisez, et dans quelle fourchette de prix ?"],
    closing: "Merci d'avance,",
  },
  {
    n: 32, fil: 12, folder: "drafts", from: "owner", to: ["herve"], ago: [1, 5, 40], quote: true,
    subject: "Re: Meuble TV sur mesure",
    greeting: "Bonjour Monsieur Hervé,",
    paragraphs: ["Oui, c'est tout à fait notre métier. Pour un meuble suspendu de 240 cm en noyer massif, comptez entre 2 800 € et 3 400 € TTC selon les finitions. Je peux passer voir le mur"],
  },

  // fil-13: holidays of the office.
  {
    n: 33, fil: 13, folder: "inbox", from: "lambert", to: ["owner"], ago: [10, 4, 5], answered: true,
    subject: "Congés de la Toussaint",
    greeting: "Bonjour Julien,",
    paragraphs: ["Je souhaiterais poser mes congés du 26 au 30 octobre pour les vacances de la Toussaint. Est-ce que cela te convient ?"],
    closing: "Merci,",
  },
  {
    n: 34, fil: 13, folder: "sent", from: "owner", to: ["lambert"], ago: [10, 2, 20],
    subject: "Re: Congés de la Toussaint",
    greeting: "Sophie,",
    paragraphs: ["C'est d'accord, je les note au planning de l'équipe."],
    closing: "Julien",
  },

  // One-message conversations.
  {
    n: 35, fil: 14, folder: "inbox", from: "banque", to: ["owner"], ago: [0, 0, 22], unread: true,
    subject: "Votre relevé de compte d'août est disponible",
    greeting: "Bonjour,",
    paragraphs: [
      "Votre relevé de compte professionnel d'août 2026 est disponible dans votre espace client. Vous avez 2 documents non lus.",
      "Pour votre sécurité, nous ne vous demandons jamais vos codes par courrier électronique.",
    ],
  },
  {
    n: 36, fil: 15, folder: "inbox", from: "lettre", to: ["owner"], ago: [0, 5, 0], unread: true,
    subject: "La Lettre de l'Agencement — septembre 2026",
    paragraphs: ["Au sommaire ce mois-ci : le prix du chêne se stabilise, les nouvelles règles d'accessibilité des cuisines et un dossier sur l'apprentissage dans les métiers du bois."],
    bullets: ["Marché : le chêne plaqué à 38 € le m²", "Réglementation : hauteurs de plans accessibles", "Portrait : un atelier de 12 personnes en Anjou"],
  },
  {
    n: 37, fil: 16, folder: "inbox", from: "outillage", to: ["owner"], ago: [0, 13, 30],
    subject: "-20 % sur les scies sur table jusqu'à dimanche",
    paragraphs: ["Profitez de 20 % de remise sur toute la gamme de scies sur table et de la livraison offerte dès 300 € d'achat."],
  },
  {
    n: 38, fil: 17, folder: "spam", from: "spam1", to: ["owner"], ago: [1, 8, 0], unread: true,
    subject: "Félicitations ! Vous avez gagné",
    paragraphs: ["Vous avez été tiré au sort ! Cliquez pour recevoir votre lot d'une valeur de 1500 €."],
  },
  {
    n: 39, fil: 18, folder: "spam", from: "spam2", to: ["owner"], ago: [4, 0, 45],
    subject: "Action requise : vérifiez votre compte",
    paragraphs: ["Votre compte sera suspendu sous 24 heures si vous ne confirmez pas vos informations."],
  },
  {
    n: 40, fil: 19, folder: "trash", from: "salon", to: ["owner"], ago: [15, 6, 0],
    subject: "Réservez votre stand au Salon Habitat & Bois",
    paragraphs: ["Les inscriptions des exposants pour l'édition de novembre sont ouvertes : stands de 9 à 36 m², tarif préférentiel jusqu'au 30 septembre."],
  },
  {
    n: 41, fil: 20, folder: "trash", from: "lettre", to: ["owner"], ago: [24, 5, 0],
    subject: "La Lettre de l'Agencement — août 2026",
    paragraphs: ["Au sommaire : la fermeture estivale des fournisseurs, le point sur les délais de livraison du panneau et nos conseils pour la rentrée."],
  },
  {
    n: 42, fil: 21, folder: "inbox", from: "tessier", to: ["owner"], ago: [2, 22, 15], answered: true,
    subject: "Disponibilité des charnières invisibles",
    greeting: "Bonjour Julien,",
    paragraphs: ["Les charnières invisibles que vous avez demandées sont de nouveau en stock : 40 pièces réservées à votre nom, à retirer au comptoir."],
    closing: "Cordialement,",
  },
  {
    n: 43, fil: 22, folder: "inbox", from: "caron", to: ["owner"], ago: [0, 6, 0], unread: true,
    subject: "Panne de la plaqueuse de chants",
    greeting: "Julien,",
    paragraphs: ["La plaqueuse s'est arrêtée ce matin : le groupe de collage ne chauffe plus. J'ai appelé le SAV, ils passent au plus tôt lundi. On finit les chants de Delmas à la main en attendant ?"],
    closing: "Mathieu",
  },
  {
    n: 44, fil: 23, folder: "drafts", from: "owner", to: ["salon"], cc: ["lefort"], ago: [2, 1, 0],
    subject: "Proposition de stand commun — Salon Habitat & Bois",
    greeting: "Bonjour,",
    paragraphs: ["Nous envisageons un stand commun de 18 m² avec la Marbrerie du Layon. Pouvez-vous nous indiquer si"],
  },
  {
    n: 45, fil: 24, folder: "drafts", from: "owner", to: ["fontaine"], ago: [2, 10, 0],
    subject: "Devis bibliothèque — premières idées",
    greeting: "Bonjour Monsieur Fontaine,",
    paragraphs: ["Merci pour votre demande. Avant de chiffrer la bibliothèque, j'aurais besoin de"],
  },
  {
    n: 46, fil: 25, folder: "inbox", from: "fontaine", to: ["owner"], ago: [0, 8, 0], unread: true, flagged: true,
    subject: "Demande de devis — bibliothèque du salon",
    greeting: "Bonjour,",
    paragraphs: [
      "Nous souhaitons une bibliothèque du sol au plafond sur le mur du salon (4,20 m de large, 2,65 m de haut), avec un passage de porte intégré. Je vous joins une photo du mur.",
      "Seriez-vous disponible pour un premier rendez-vous la semaine prochaine ?",
    ],
    attachments: [["Photo_mur_bibliotheque.jpg", 1_876_530]],
    closing: "Bien cordialement,",
  },
  {
    n: 47, fil: 27, folder: "chantiers", from: "noel", to: ["owner"], ago: [0, 19, 5], unread: true, flagged: true,
    subject: "Livraison du plan de travail quartz — Rousseau",
    greeting: "Bonjour Monsieur Marchal,",
    paragraphs: ["Suite à un retard de notre fournisseur de quartz, la livraison du plan de travail Rousseau est décalée du 16 au 18 septembre. Vous trouverez ci-joint le bon de livraison modifié et la fiche technique."],
    attachments: [["Bon_livraison_BL-5521.pdf", 122_640], ["Fiche_technique_quartz.pdf", 864_102]],
    closing: "Avec nos excuses,",
  },
  {
    n: 48, fil: 28, folder: "inbox", from: "lefort", to: ["owner"], ago: [3, 20, 0], answered: true,
    subject: "Réunion sécurité de lundi",
    greeting: "Julien,",
    paragraphs: ["Pour la réunion sécurité de lundi, je prépare le point sur les EPI et le rappel sur la scie à format. Tu veux ajouter quelque chose ?"],
    closing: "Thomas",
  },
  {
    n: 49, fil: 29, folder: "archive", from: "impots", to: ["owner"], ago: [37, 0, 0],
    subject: "Votre avis de cotisation foncière des entreprises",
    paragraphs: ["Votre avis de CFE 2026 est disponible dans votre espace professionnel. Montant : 1 236 €, à régler avant le 15 décembre 2026."],
  },
  {
    n: 50, fil: 30, folder: "inbox", from: "lambert", to: ["owner"], ago: [5, 1, 0], answered: true,
    subject: "Notes de frais d'août",
    greeting: "Bonjour Julien,",
    paragraphs: ["Voici le récapitulatif des notes de frais d'août et les justificatifs scannés. Il me manque le ticket du péage du 19 août."],
    attachments: [["Notes_de_frais_aout_2026.docx", 95_870], ["Justificatifs_aout_2026.pdf", 2_104_668]],
    closing: "Merci,",
  },
];

const MIME_BY_EXTENSION: Readonly<Record<string, string>> = {
  pdf: "application/pdf",
  jpg: "image/jpeg",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
};

const pad3 = (n: number) => String(n).padStart(3, "0");
const pad2 = (n: number) => String(n).padStart(2, "0");

const escapeHtml = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

/** The snippet of a text body: quotes and signature separators left out, 160 characters at most. */
export function snippetOf(text: string): string {
  const joined = text
    .split(/\r?\n/)
    .filter((line) => !line.startsWith(">") && !line.startsWith("--"))
    .join(" ")
    // Only ordinary blanks collapse: the no-break spaces of the typography stay.
    .replace(/[ \t\r\n]+/g, " ")
    .trim();
  const chars = Array.from(joined);
  if (chars.length <= 160) return joined;
  return `${chars.slice(0, 159).join("").replace(/[ \t]+$/, "")}…`;
}

const address = (p: Person): MailAddress => ({ email: p.email, name: p.name });

const FRENCH_DATE = new Intl.DateTimeFormat("fr-FR", {
  timeZone: "Europe/Paris",
  weekday: "long",
  day: "numeric",
  month: "long",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});

interface Built {
  readonly text: string;
  readonly html: string;
  /** The text without its quote, which the next reply quotes. */
  readonly own: readonly string[];
}

function bodyOf(seed: Seed, previous: { built: Built; from: Person; date: string } | undefined): Built {
  const sender = person(seed.from);
  const own: string[] = [];
  const html: string[] = [];
  if (seed.greeting) {
    own.push(seed.greeting, "");
    html.push(`<p>${escapeHtml(seed.greeting)}</p>`);
  }
  for (const paragraph of seed.paragraphs) {
    own.push(paragraph, "");
    html.push(`<p>${escapeHtml(paragraph)}</p>`);
  }
  if (seed.bullets) {
    for (const bullet of seed.bullets) own.push(`- ${bullet}`);
    own.push("");
    html.push(`<ul>${seed.bullets.map((b) => `<li>${escapeHtml(b)}</li>`).join("")}</ul>`);
  }
  if (seed.after) {
    own.push(seed.after, "");
    html.push(`<p>${escapeHtml(seed.after)}</p>`);
  }
  const draft = seed.folder === "drafts";
  if (seed.closing && !draft) {
    own.push(seed.closing);
    html.push(`<p>${escapeHtml(seed.closing)}</p>`);
  }
  // Drafts are unfinished: no signature yet.
  if (!draft) {
    const signature = [sender.name, ...sender.signature];
    own.push("", "--", ...signature);
    html.push(`<p>--<br>${signature.map((line, i) => (i === 0 ? `<b>${escapeHtml(line)}</b>` : escapeHtml(line))).join("<br>")}</p>`);
  }
  while (own[own.length - 1] === "") own.pop();
  const lines = [...own];
  if (seed.quote && previous) {
    const header = `Le ${FRENCH_DATE.format(new Date(previous.date))}, ${previous.from.name} a écrit :`;
    const quoted = previous.built.own.filter((_, i, all) => i < all.indexOf("--") || !all.includes("--"));
    while (quoted[quoted.length - 1] === "") quoted.pop();
    lines.push("", header, ...quoted.map((line) => (line === "" ? ">" : `> ${line}`)));
    html.push(
      `<p>${escapeHtml(header)}</p><blockquote>${quoted
        .filter((line) => line !== "")
        .map((line) => `<p>${escapeHtml(line)}</p>`)
        .join("")}</blockquote>`,
    );
  }
  return { text: lines.join("\n"), html: html.join("\n"), own };
}

function build(): MailMessage[] {
  const messages: MailMessage[] = [];
  const lastOf = new Map<number, { built: Built; from: Person; date: string }>();
  for (const seed of SEEDS) {
    const [days, hours, minutes] = seed.ago;
    const date = new Date(NOW_MS - ((days * 24 + hours) * 60 + minutes) * 60_000).toISOString();
    const from = person(seed.from);
    const built = bodyOf(seed, lastOf.get(seed.fil));
    lastOf.set(seed.fil, { built, from, date });
    const attachments: MailAttachment[] = (seed.attachments ?? []).map(([filename, size], i) => ({
      id: `pj-${pad3(seed.n)}-${i + 1}`,
      filename,
      mimeType: MIME_BY_EXTENSION[filename.slice(filename.lastIndexOf(".") + 1).toLowerCase()] ?? "application/octet-stream",
      size,
      inline: false,
    }));
    const text = typographier(built.text);
    messages.push({
      id: `msg-${pad3(seed.n)}`,
      threadId: `fil-${pad2(seed.fil)}`,
      folderId: FOLDER_IDS[seed.folder],
      subject: typographier(seed.subject),
      from: address(from),
      to: seed.to.map((k) => address(person(k))),
      cc: (seed.cc ?? []).map((k) => address(person(k))),
      bcc: [],
      date,
      snippet: snippetOf(text),
      body: { text, html: typographier(built.html) },
      attachments,
      flags: {
        seen: !seed.unread,
        flagged: seed.flagged === true,
        answered: seed.answered === true,
        draft: seed.folder === "drafts",
        hasAttachments: attachments.length > 0,
      },
    });
  }
  return messages;
}

/** Built once when the demonstration entry loads; every adapter copies it. */
export const MAIL_MESSAGES: readonly MailMessage[] = build();
