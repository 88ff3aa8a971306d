// The demonstration calendars: August to October 2026 of the workshop, written in Paris wall-clock
// time and turned into UTC by the zone's real rules (winter time begins on 25 October).
import type { Attendee, AttendeeStatus, Calendar, CalendarEvent, EventReminder, EventStatus } from "@norvel/types";
import { DEMO_DOMAIN, DEMO_OWNER, OWNER_SHORT_ID } from "../auth/demo-auth/data";
import { instantFromCivil } from "../nextcloud/ical/time";
import { typographier } from "./typography";

export const MAINTENANT = "2026-09-03T09:12:00.000Z";
export const PARIS = "Europe/Paris";
export const BIRTHDAYS_ID = "cal-anniversaires";
const COMPANY_ID = "cal-marchal";
const VISIO = "https://visio.atelier-marchal.fr/salle";

export const CALENDARS: readonly Calendar[] = [
  { id: "cal-perso", name: "Personnel", color: "#2D91D9", kind: "personal", ownerId: OWNER_SHORT_ID, writable: true, visible: true },
  { id: COMPANY_ID, name: "Atelier Marchal Agencement", color: "#99211F", kind: "shared", ownerId: OWNER_SHORT_ID, writable: true, visible: true },
  { id: "cal-chantiers", name: "Chantiers", color: "#D47E1D", kind: "shared", ownerId: "usr-thomas", writable: true, visible: true },
  { id: BIRTHDAYS_ID, name: "Anniversaires", color: "#34A75F", kind: "birthdays", ownerId: OWNER_SHORT_ID, writable: false, visible: true },
];

const PEOPLE: Readonly<Record<string, { readonly name: string; readonly email: string }>> = {
  thomas: { name: "Thomas Lefort", email: `thomas.lefort@${DEMO_DOMAIN}` },
  sophie: { name: "Sophie Lambert", email: `sophie.lambert@${DEMO_DOMAIN}` },
  mathieu: { name: "Mathieu Caron", email: `mathieu.caron@${DEMO_DOMAIN}` },
  lucas: { name: "Lucas Moreau", email: `lucas.moreau@${DEMO_DOMAIN}` },
  nicolas: { name: "Nicolas Petit", email: `nicolas.petit@${DEMO_DOMAIN}` },
  amandine: { name: "Amandine Roy", email: `amandine.roy@${DEMO_DOMAIN}` },
  julie: { name: "Julie Marchand", email: `julie.marchand@${DEMO_DOMAIN}` },
  verdier: { name: "Claire Verdier", email: "c.verdier@verdier-habitat.fr" },
  dufresne: { name: "Hélène Dufresne", email: "h.dufresne@dufresne-architectes.fr" },
  giraud: { name: "Laurence Giraud", email: "l.giraud@cabinet-giraud-expertise.fr" },
  benali: { name: "Karim Benali", email: "contact@benali-electricite.fr" },
  roux: { name: "Isabelle Roux", email: "isabelle.roux@sci-les-tilleuls.fr" },
  garnier: { name: "Benoît Garnier", email: "benoit.garnier@mailo.fr" },
  fontaine: { name: "Éric Fontaine", email: "eric.fontaine@laposte-mail.example.fr" },
  perrin: { name: "Nadia Perrin", email: "n.perrin@bois-panneaux-ouest.fr" },
  delmas: { name: "Pierre Delmas", email: "p.delmas@cabinet-delmas-avocats.fr" },
};

const CALENDAR_IDS = { perso: "cal-perso", soc: COMPANY_ID, chant: "cal-chantiers", anniv: BIRTHDAYS_ID } as const;

interface Options {
  readonly loc?: string;
  readonly desc?: string;
  readonly visio?: string;
  /**
   * Participants: "O" the owner, accepted, organiser unless "*" names another one, "O?" the owner
   * invited and tentative;
   * a name accepted, with "!" needing action, "?" tentative, "-" declined; "*" before a name makes
   * that person the organiser.
   */
  readonly att?: string;
  /** Minutes before, by notification; "e" before the figure: by e-mail. */
  readonly rem?: string;
  readonly rule?: string;
  readonly status?: EventStatus;
  readonly created?: string;
  readonly updated?: string;
}

type Seed = readonly [slug: string, calendar: keyof typeof CALENDAR_IDS, day: string, start: string | null, end: string, title: string, options?: Options];

const ATELIER = "Atelier, 12 rue des Ardoisiers, Angers";
const ROUSSEAU = "Chantier Rousseau, 8 allée des Tilleuls, Avrillé";
const DELMAS = "Cabinet Delmas, 21 boulevard Foch, Angers";
const ROUX = "SCI Les Tilleuls, 4 rue Bressigny, Angers";
const ECOLE = "École Brossolette, rue Jean-Jaurès, Trélazé";

const SEEDS: readonly Seed[] = [
  // August, before the week of the reference day.
  ["fermeture-estivale", "soc", "2026-08-03", null, "2026-08-14", "Fermeture estivale de l’atelier", { loc: ATELIER }],
  ["anniversaire-sophie", "anniv", "2026-08-12", null, "2026-08-12", "Anniversaire de Sophie Lambert"],
  ["reprise-atelier", "soc", "2026-08-17", "08:00", "09:00", "Reprise : réunion de rentrée", { loc: ATELIER, att: "O thomas sophie mathieu lucas", desc: "Planning de septembre, congés restants, commandes en attente.", created: "2026-07-24T08:00:00.000Z" }],
  ["metre-rousseau", "chant", "2026-08-18", "09:30", "11:00", "Métré définitif — cuisine Rousseau", { loc: ROUSSEAU, att: "*thomas O amandine", rem: "60", created: "2026-08-04T07:30:00.000Z" }],
  ["visio-fournisseur-panneaux", "soc", "2026-08-19", "14:00", "14:45", "Point tarifs panneaux 2027", { visio: `${VISIO}/perrin`, att: "O perrin" }],
  ["rdv-roux-bureaux", "soc", "2026-08-20", "10:00", "11:30", "SCI Les Tilleuls — validation des plans", { loc: ROUX, att: "O roux julie", rem: "30", created: "2026-07-28T09:10:00.000Z" }],
  ["revue-devis-aout", "soc", "2026-08-24", "16:00", "17:00", "Revue des devis en attente", { loc: ATELIER, att: "O julie" }],
  ["pose-delmas-etageres", "chant", "2026-08-25", "08:00", "17:00", "Pose des étagères — cabinet Delmas (lot 1)", { loc: DELMAS, att: "*nicolas lucas delmas" }],
  ["anniversaire-nicolas", "anniv", "2026-08-27", null, "2026-08-27", "Anniversaire de Nicolas Petit"],
  ["reunion-securite-aout", "soc", "2026-08-28", "08:00", "08:45", "Quart d’heure sécurité", { loc: ATELIER, att: "*thomas mathieu" }],

  // The week of the reference day: Monday 31 August to Sunday 6 September.
  ["point-lundi", "soc", "2026-08-31", "08:00", "08:30", "Point d’équipe du lundi", {
    loc: ATELIER, att: "O thomas sophie mathieu", rule: "FREQ=WEEKLY;BYDAY=MO;UNTIL=20261221T080000Z", rem: "10",
    desc: "Tour des chantiers de la semaine, livraisons attendues, absences.", created: "2026-08-14T09:00:00.000Z",
  }],
  ["livraison-panneaux-delmas", "chant", "2026-08-31", "09:00", "10:00", "Livraison panneaux — Delmas", { loc: ATELIER, att: "*mathieu O" }],
  ["rdv-garnier-escalier", "soc", "2026-08-31", "11:00", "11:45", "Appel découverte — M. Garnier", { visio: `${VISIO}/garnier`, att: "O garnier!", desc: "Premier contact : placards et tiroirs sous l’escalier, budget et délais." }],
  ["fabrication-rousseau-caissons", "chant", "2026-08-31", "13:30", "17:30", "Fabrication caissons Rousseau", { loc: ATELIER, att: "*thomas mathieu" }],
  ["visio-architecte-rousseau", "soc", "2026-08-31", "16:00", "16:30", "Point architecte — Rousseau indice B", { visio: `${VISIO}/dufresne`, att: "O dufresne", rem: "10" }],
  ["reunion-commerciale", "soc", "2026-08-31", "17:00", "18:00", "Réunion commerciale de rentrée", { loc: ATELIER, att: "O julie", desc: "Objectifs du trimestre, salon de novembre, relances de devis." }],
  ["pose-delmas-lot2", "chant", "2026-09-01", "08:00", "12:00", "Pose bibliothèque — Delmas (lot 2)", { loc: DELMAS, att: "*nicolas lucas delmas?" }],
  ["rdv-banque", "perso", "2026-09-01", "09:30", "10:30", "Rendez-vous banque — prêt immobilier", { loc: "Banque Régionale de l’Ouest, place du Ralliement, Angers", att: "O", rem: "60" }],
  ["dessin-verdier", "soc", "2026-09-01", "14:00", "16:00", "Plans 3D — cuisine Verdier", { loc: ATELIER, att: "O amandine" }],
  ["dentiste", "perso", "2026-09-01", "17:30", "18:15", "Dentiste", { loc: "Cabinet dentaire, 3 rue Plantagenêt, Angers", rem: "120" }],
  ["anniversaire-thomas", "anniv", "2026-09-02", null, "2026-09-02", "Anniversaire de Thomas Lefort"],
  ["visite-ecole-brossolette", "chant", "2026-09-02", "09:00", "10:30", "Visite de site — école Brossolette", { loc: ECOLE, att: "O thomas", rem: "45", desc: "Visite facultative du marché de menuiseries intérieures. Apporter le mètre laser." }],
  ["fabrication-delmas-portes", "chant", "2026-09-02", "08:00", "12:00", "Fabrication portes coulissantes Delmas", { loc: ATELIER, att: "*mathieu lucas" }],
  ["dejeuner-dufresne", "perso", "2026-09-02", "12:30", "14:00", "Déjeuner avec Hélène Dufresne", { loc: "Le Petit Comptoir, Angers", att: "O dufresne" }],
  ["rdv-fontaine-appel", "soc", "2026-09-02", "17:00", "17:30", "Rappeler M. Fontaine (bibliothèque)", { visio: `${VISIO}/fontaine`, att: "O", status: "cancelled", updated: "2026-09-02T07:40:00.000Z" }],
  ["controle-qualite-rousseau", "chant", "2026-09-03", "08:00", "09:00", "Contrôle qualité caissons Rousseau", { loc: ATELIER, att: "*thomas O", rem: "15" }],
  ["point-compta", "soc", "2026-09-03", "10:00", "11:00", "Point trésorerie avec Sophie", { loc: ATELIER, att: "O sophie", rem: "10" }],
  ["rdv-roux-chantier", "chant", "2026-09-03", "11:30", "12:30", "SCI Les Tilleuls — visite de chantier", { loc: ROUX, att: "O roux julie!" , rem: "30" }],
  ["visio-verdier", "soc", "2026-09-03", "14:00", "14:45", "Visio — Mme Verdier, options du devis", { visio: `${VISIO}/verdier`, att: "O verdier amandine", rem: "15", desc: "Façades plaquées ou massives, éclairage sous meubles hauts, délais.", created: "2026-08-31T15:20:00.000Z" }],
  ["reception-quincaillerie", "chant", "2026-09-03", "15:30", "16:00", "Retrait charnières — Quincaillerie Angevine", { loc: "Quincaillerie Angevine, Saint-Barthélemy-d’Anjou", att: "*lucas" }],
  ["entretien-apprenti", "soc", "2026-09-03", "16:30", "17:15", "Bilan de période avec Lucas", { att: "O lucas" }],
  ["pose-delmas-lot3", "chant", "2026-09-04", "08:00", "16:00", "Pose portes coulissantes — Delmas (lot 3)", { loc: DELMAS, att: "*nicolas lucas- delmas O" }],
  ["rdv-cma", "soc", "2026-09-04", "09:00", "10:00", "Chambre de métiers : dossier apprentissage", { loc: "Chambre de métiers et de l’artisanat, Angers", att: "O sophie", rem: "e1440" }],
  ["preparation-salon", "soc", "2026-09-04", "14:00", "15:30", "Préparation du salon Habitat & Bois", { loc: ATELIER, att: "O julie amandine nicolas?", desc: "Maquette du stand, échantillons à fabriquer, planning de présence." }],
  ["tennis-karim", "perso", "2026-09-04", "18:00", "19:30", "Tennis avec Karim", { loc: "Tennis club d’Avrillé", att: "O benali" }],
  ["weekend-noirmoutier", "perso", "2026-09-05", null, "2026-09-06", "Week-end à Noirmoutier"],

  // The rest of September.
  ["essai-plaqueuse", "soc", "2026-09-04", "10:30", "11:30", "Démonstration plaqueuse de chants", { loc: "Salle d’exposition Machines Bois Ouest, Beaucouzé", att: "O mathieu!", rem: "60", created: "2026-08-26T13:00:00.000Z" }],
  ["metre-garnier", "soc", "2026-09-08", "17:00", "17:45", "Métré placard sous escalier — M. Garnier", { loc: "14 rue Saint-Lazare, Angers", att: "O garnier", rem: "30" }],
  ["fabrication-rousseau-ilot", "chant", "2026-09-08", "08:00", "17:00", "Fabrication îlot Rousseau", { loc: ATELIER, att: "*thomas mathieu" }],
  ["visite-site-ecole", "chant", "2026-09-09", "09:30", "11:00", "Visite de site école — avec l’architecte", { loc: ECOLE, att: "O dufresne?", rem: "45" }],
  ["livraison-chene", "chant", "2026-09-10", "08:00", "09:00", "Livraison chêne lamellé-collé", { loc: ATELIER, att: "*mathieu O perrin" }],
  ["rdv-verdier-cotes", "soc", "2026-09-10", "16:00", "17:30", "Reprise des cotes — cuisine Verdier", { loc: "5 rue Lebrun, Angers", att: "O verdier! amandine", rem: "90", desc: "Finaliser le devis mis à jour : massif pour le dressing, plaqué pour la cuisine, éclairage LED.", created: "2026-09-01T07:50:00.000Z" }],
  ["visio-benali", "chant", "2026-09-11", "08:30", "09:00", "Point électricité îlot Rousseau", { visio: `${VISIO}/benali`, att: "*thomas benali O" }],
  ["formation-sst", "soc", "2026-09-11", "13:30", "17:30", "Recyclage sauveteur secouriste du travail", { loc: ATELIER, att: "*sophie thomas mathieu O", created: "2026-07-02T09:00:00.000Z" }],
  ["rdv-giraud", "soc", "2026-09-15", "10:00", "11:30", "Rendez-vous expert-comptable", { loc: "Cabinet Giraud Expertise, Angers", att: "O giraud", rem: "e1440", desc: "Situation au 31 juillet, investissement plaqueuse : crédit-bail ou achat.", created: "2026-08-23T08:45:00.000Z" }],
  ["pose-rousseau-j1", "chant", "2026-09-21", "08:00", "17:00", "Pose cuisine Rousseau — jour 1", { loc: ROUSSEAU, att: "*thomas nicolas O", rem: "720", desc: "Pose des caissons et de l’îlot, réglage des façades. Karim passe la veille pour les gaines.", created: "2026-08-20T06:30:00.000Z" }],
  ["pose-rousseau-j2", "chant", "2026-09-22", "08:00", "17:00", "Pose cuisine Rousseau — jour 2", { loc: ROUSSEAU, att: "*thomas benali O" }],
  ["rdv-fontaine", "soc", "2026-09-14", "18:00", "18:45", "Rendez-vous M. Fontaine — bibliothèque", { loc: "9 avenue Pasteur, Angers", att: "O fontaine!", rem: "60", created: "2026-09-03T06:45:00.000Z" }],
  ["pose-plan-quartz", "chant", "2026-09-18", "09:00", "12:00", "Pose du plan de travail quartz — Rousseau", { loc: ROUSSEAU, att: "*thomas O?", updated: "2026-09-02T16:20:00.000Z" }],
  ["anniversaire-mathieu", "anniv", "2026-09-18", null, "2026-09-18", "Anniversaire de Mathieu Caron"],
  ["remise-offre-ecole", "soc", "2026-09-24", "14:00", "16:00", "Finaliser l’offre école Brossolette", { loc: ATELIER, att: "O sophie julie", rem: "120", desc: "Mémoire technique, bordereau de prix, attestations d’assurance.", created: "2026-08-07T14:00:00.000Z" }],
  ["reception-rousseau", "chant", "2026-09-25", "10:00", "11:30", "Réception des travaux — Rousseau", { loc: ROUSSEAU, att: "O thomas dufresne-" }],
  ["fabrication-roux", "chant", "2026-09-28", "08:00", "17:00", "Fabrication bureaux SCI Les Tilleuls", { loc: ATELIER, att: "*mathieu lucas" }],
  ["rdv-roux-livraison", "chant", "2026-09-30", "14:00", "15:00", "Livraison mobilier — SCI Les Tilleuls", { loc: ROUX, att: "*julie roux O" }],
  ["visio-salon", "soc", "2026-09-01", "11:00", "11:30", "Visio organisateurs du salon", { visio: `${VISIO}/salon`, att: "O julie" }],
  ["reunion-parents", "perso", "2026-09-17", "18:00", "19:00", "Réunion de rentrée au collège", { loc: "Collège David-d’Angers" , att: "O" }],

  // October, on both sides of the change to winter time.
  ["anniversaire-lucas", "anniv", "2026-10-07", null, "2026-10-07", "Anniversaire de Lucas Moreau"],
  ["salon-montage", "soc", "2026-10-06", "08:00", "17:00", "Montage du stand — salon Habitat & Bois", { loc: "Parc des expositions, Angers", att: "O julie nicolas", rem: "720", created: "2026-06-15T08:00:00.000Z" }],
  ["pose-roux", "chant", "2026-10-12", "08:00", "17:00", "Pose bureaux — SCI Les Tilleuls", { loc: ROUX, att: "*thomas mathieu lucas" }],
  ["visio-dufresne-ecole", "soc", "2026-10-14", "09:00", "09:30", "Point architecte — résultat consultation école", { visio: `${VISIO}/dufresne`, att: "O dufresne sophie", created: "2026-09-01T10:00:00.000Z" }],
  ["rdv-giraud-octobre", "soc", "2026-10-20", "10:00", "11:00", "Expert-comptable : prévisionnel 2027", { loc: "Cabinet Giraud Expertise, Angers", att: "O giraud", created: "2026-09-01T10:05:00.000Z" }],
  ["conges-sophie", "soc", "2026-10-26", null, "2026-10-30", "Congés de Sophie Lambert"],
  ["fabrication-verdier", "chant", "2026-10-26", "08:00", "17:00", "Fabrication cuisine Verdier", { loc: ATELIER, att: "*mathieu nicolas", desc: "Caissons et façades plaquées chêne, dressing en chêne massif.", created: "2026-09-02T08:00:00.000Z" }],
  ["point-chantiers-novembre", "soc", "2026-10-28", "14:00", "15:00", "Planning des chantiers de novembre", { att: "O thomas julie", status: "tentative" }],
  ["entretien-annuel-thomas", "soc", "2026-10-30", "10:00", "11:00", "Entretien annuel — Thomas", { loc: ATELIER, att: "O thomas" }],
];

function parisInstant(day: string, time: string): string {
  const [year, month, date] = day.split("-").map(Number) as [number, number, number];
  const [hour, minute] = time.split(":").map(Number) as [number, number];
  return new Date(instantFromCivil({ year, month, day: date, hour, minute }, PARIS)).toISOString();
}

function nextDay(day: string): string {
  const d = new Date(`${day}T00:00:00Z`);
  d.setUTCDate(d.getUTCDate() + 1);
  return d.toISOString().slice(0, 10);
}

function attendeesOf(text: string | undefined): Attendee[] {
  if (!text) return [];
  const list: Attendee[] = [];
  const words = text.split(" ").filter(Boolean);
  const someoneElseOrganises = words.some((w) => w.startsWith("*"));
  for (const raw of words) {
    if (raw === "O" || raw === "O?") {
      const tentative = raw === "O?";
      list.push({
        email: DEMO_OWNER.email,
        name: DEMO_OWNER.displayName,
        status: tentative ? "tentative" : "accepted",
        organizer: !tentative && !someoneElseOrganises,
        optional: false,
      });
      continue;
    }
    const organizer = raw.startsWith("*");
    const mark = raw.at(-1);
    const status: AttendeeStatus = mark === "!" ? "needs_action" : mark === "?" ? "tentative" : mark === "-" ? "declined" : "accepted";
    const key = raw.replace(/^\*/, "").replace(/[!?-]$/, "");
    const who = PEOPLE[key];
    if (!who) throw new Error(`calendar-data : personne inconnue ${key}`);
    list.push({ email: who.email, name: who.name, status, organizer, optional: false });
  }
  return list;
}

function remindersOf(text: string | undefined): EventReminder[] {
  if (!text) return [];
  return text.split(" ").map((r) => (r.startsWith("e") ? { minutesBefore: Number(r.slice(1)), method: "email" } : { minutesBefore: Number(r), method: "notification" }));
}

function build(): CalendarEvent[] {
  return SEEDS.map(([slug, calendar, day, start, end, title, o = {}]) => {
    const allDay = start === null;
    const startIso = allDay ? parisInstant(day, "00:00") : parisInstant(day, start);
    const endIso = allDay ? parisInstant(nextDay(end), "00:00") : parisInstant(day, end);
    const createdAt = o.created ?? new Date(Date.parse(startIso) - 12 * 86_400_000).toISOString();
    return {
      id: `evt-${slug}`,
      calendarId: CALENDAR_IDS[calendar],
      title: typographier(title),
      ...(o.desc ? { description: typographier(o.desc) } : {}),
      ...(o.loc ? { location: o.loc } : {}),
      start: startIso,
      end: endIso,
      allDay,
      attendees: attendeesOf(o.att),
      recurrenceRule: o.rule ?? null,
      reminders: remindersOf(o.rem),
      status: o.status ?? "confirmed",
      ...(o.visio ? { meetingUrl: o.visio } : {}),
      createdAt,
      updatedAt: o.updated ?? createdAt,
    };
  });
}

export const CALENDAR_EVENTS: readonly CalendarEvent[] = build();
