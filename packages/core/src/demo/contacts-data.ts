// The demonstration address book: the workshop's clients, suppliers, team and partners.
import type { Contact, ContactEmail, ContactPhone, PostalAddress } from "@norvel/types";
import { DEMO_DOMAIN } from "../auth/demo-auth/data";
import { typographier } from "./typography";

export const MAINTENANT = "2026-09-03T09:12:00.000Z";

export const GROUPES_CONTACTS = ["Clients", "Fournisseurs", "Équipe", "Partenaires"] as const;

type Group = "C" | "F" | "E" | "P";
const GROUP_NAMES: Readonly<Record<Group, string>> = { C: "Clients", F: "Fournisseurs", E: "Équipe", P: "Partenaires" };

const COMPANY = "Atelier Marchal Agencement";

interface Row {
  readonly first: string;
  readonly last: string;
  readonly group: Group;
  readonly job: string;
  readonly company?: string;
  /** "label:address" joined by "|". */
  readonly emails: string;
  /** "label:number" joined by "|". */
  readonly phones: string;
  /** "label;street;postal code;city". */
  readonly address?: string;
  readonly notes?: string;
  readonly favorite?: boolean;
  readonly created: string;
  readonly updated?: string;
}

const ROWS: readonly Row[] = [
  // Clients (17).
  { first: "Claire", last: "Verdier", group: "C", job: "Gérante", company: "Verdier Habitat", emails: "Professionnel:claire@verdier-habitat.fr|Personnel:claire.verdier@mailo.fr", phones: "Mobile:06 71 24 88 13", address: "Domicile;5 rue Lebrun;49100;Angers", notes: "Cuisine et dressing, devis d'avril 2026. Préfère être appelée après 18 h.", favorite: true, created: "2024-02-12T10:20:00.000Z", updated: "2026-08-14T08:05:00.000Z" },
  { first: "Paul", last: "Rousseau", group: "C", job: "Médecin", emails: "Personnel:paul.rousseau@laposte-mail.example.fr", phones: "Mobile:06 12 45 78 90|Domicile:02 41 33 20 18", address: "Domicile;8 allée des Tilleuls;49240;Avrillé", notes: "Cuisine avec îlot, plans de l'architecte Dufresne. Pose prévue fin septembre.", favorite: true, created: "2025-11-03T14:00:00.000Z" },
  { first: "Isabelle", last: "Roux", group: "C", job: "Gérante", company: "SCI Les Tilleuls", emails: "Professionnel:i.roux@sci-tilleuls.example.fr", phones: "Bureau:02 41 88 61 40", address: "Bureau;4 rue Bressigny;49100;Angers", notes: "Agencement de bureaux, acompte de 30 % facturé.", favorite: true, created: "2025-06-19T09:30:00.000Z" },
  { first: "Pierre", last: "Delmas", group: "C", job: "Avocat associé", company: "Cabinet Delmas", emails: "Cabinet:pierre.delmas@delmas-avocats.example.fr|Personnel:pierre.delmas@mailo.fr", phones: "Standard:02 41 87 10 10|Mobile:06 30 22 18 47", address: "Bureau;21 boulevard Foch;49100;Angers", notes: "Bibliothèque et portes coulissantes en trois lots.", created: "2025-03-27T16:10:00.000Z" },
  { first: "Benoît", last: "Garnier", group: "C", job: "Professeur des écoles", emails: "Personnel:b.garnier@free-mail.example.fr", phones: "Mobile:07 68 42 19 05", address: "Domicile;14 rue Saint-Lazare;49100;Angers", notes: "Placard sous escalier, recommandé par un voisin.", created: "2026-08-27T09:00:00.000Z" },
  { first: "Éric", last: "Fontaine", group: "C", job: "Ingénieur", company: "Fontaine Conseil", emails: "Personnel:e.fontaine@laposte-mail.example.fr", phones: "Mobile:06 88 10 54 27|Bureau:02 41 72 18 36", address: "Domicile;9 avenue Pasteur;49100;Angers", notes: "Bibliothèque du sol au plafond avec passage de porte.", created: "2026-09-02T17:10:00.000Z" },
  { first: "Pascal", last: "Hervé", group: "C", job: "Commerçant", company: "Cave Hervé", emails: "Professionnel:contact@cave-herve.example.fr", phones: "Mobile:06 45 18 73 60", address: "Bureau;2 place Sainte-Croix;49100;Angers", notes: "Meuble TV suspendu en noyer.", created: "2026-08-31T08:00:00.000Z" },
  { first: "Nathalie", last: "Bertin", group: "C", job: "Directrice", company: "Hôtel du Mail", emails: "Professionnel:direction@hotel-du-mail.example.fr", phones: "Standard:02 41 25 05 25|Mobile:06 81 27 44 50", address: "Bureau;8 rue des Ursules;49100;Angers", notes: "Habillage des têtes de lit, 24 chambres, à relancer au printemps.", created: "2022-01-10T10:00:00.000Z" },
  { first: "François", last: "Lemaire", group: "C", job: "Architecte d'intérieur", company: "Lemaire Intérieurs", emails: "Agence:f.lemaire@lemaire-interieurs.example.fr", phones: "Agence:02 41 60 14 82", address: "Bureau;17 rue Lenepveu;49100;Angers", notes: "Apporte deux à trois projets de cuisine par an.", created: "2019-05-22T11:00:00.000Z" },
  { first: "Sylvie", last: "Morin", group: "C", job: "Retraitée", emails: "Personnel:sylvie.morin@orange-mail.example.fr", phones: "Domicile:02 41 43 72 09", address: "Domicile;33 rue de la Chalouère;49100;Angers", created: "2018-09-14T15:00:00.000Z" },
  { first: "Olivier", last: "Chevalier", group: "C", job: "Directeur des services techniques", company: "Mairie de Trélazé", emails: "Professionnel:o.chevalier@ville-trelaze.example.fr", phones: "Bureau:02 41 33 74 00|Mobile:06 07 55 31 28", address: "Bureau;1 place de la Mairie;49800;Trélazé", notes: "Marché de l'école Brossolette : offres avant le 25 septembre.", created: "2023-04-04T08:30:00.000Z" },
  { first: "Camille", last: "Aubert", group: "C", job: "Pharmacienne", company: "Pharmacie du Ralliement", emails: "Professionnel:camille@pharmacie-ralliement.example.fr", phones: "Bureau:02 41 87 44 12", address: "Bureau;6 place du Ralliement;49100;Angers", notes: "Comptoir et rayonnages livrés en 2024, satisfaite.", created: "2023-10-16T13:00:00.000Z" },
  { first: "Antoine", last: "Guérin", group: "C", job: "Chef d'entreprise", company: "Guérin Automobiles", emails: "Professionnel:a.guerin@guerin-auto.example.fr", phones: "Mobile:06 52 84 17 39", created: "2021-07-08T09:45:00.000Z" },
  { first: "Marie", last: "Lefèvre", group: "C", job: "Notaire", company: "Office notarial Lefèvre", emails: "Professionnel:marie.lefevre@notaires-anjou.example.fr", phones: "Standard:02 41 20 30 40|Mobile:06 28 90 13 75", address: "Bureau;12 rue d'Alsace;49100;Angers", notes: "Salle d'attente et bureaux en chêne clair.", created: "2020-02-25T10:15:00.000Z" },
  { first: "Julien", last: "Baron", group: "C", job: "Restaurateur", company: "Le Petit Comptoir", emails: "Professionnel:contact@lepetitcomptoir.example.fr", phones: "Bureau:02 41 88 81 57", created: "2024-06-03T18:00:00.000Z" },
  { first: "Hugo", last: "Perrot", group: "C", job: "Kinésithérapeute", emails: "Professionnel:h.perrot@kine-perrot.example.fr", phones: "Mobile:06 74 29 03 61", address: "Bureau;40 rue Bressigny;49100;Angers", notes: "Banque d'accueil à chiffrer.", created: "2026-05-12T11:20:00.000Z" },
  { first: "Élise", last: "Marchetti", group: "C", job: "Gérante", company: "Boutique Marchetti", emails: "Professionnel:elise@boutique-marchetti.example.fr", phones: "Mobile:06 19 63 48 22", notes: "Agencement de boutique reporté en 2027.", created: "2025-09-30T14:40:00.000Z" },

  // Suppliers (12).
  { first: "Nadia", last: "Perrin", group: "F", job: "Attachée commerciale", company: "Bois & Panneaux de l'Ouest", emails: "Commandes:commandes@bpo-panneaux.example.fr|Professionnel:nadia.perrin@bpo-panneaux.example.fr", phones: "Mobile:06 33 71 20 84|Bureau:02 41 69 30 00", address: "Bureau;ZA des Landes;49070;Beaucouzé", notes: "Panneaux chêne plaqué et lamellé-collé. Livraison le mardi et le jeudi.", favorite: true, created: "2019-04-02T09:00:00.000Z" },
  { first: "Marc", last: "Tessier", group: "F", job: "Responsable comptoir", company: "Quincaillerie Angevine", emails: "Professionnel:marc@quincaillerie-angevine.example.fr", phones: "Bureau:02 41 96 12 33", address: "Bureau;Rue du Pré-Pigeon;49124;Saint-Barthélemy-d'Anjou", notes: "Charnières, coulisses et visserie. Compte client n° 4471.", created: "2019-03-20T08:00:00.000Z" },
  { first: "Stéphane", last: "Noël", group: "F", job: "Gérant", company: "Marbrerie du Layon", emails: "Professionnel:stephane@marbrerie-layon.example.fr", phones: "Mobile:06 41 08 92 35|Bureau:02 41 78 50 61", address: "Bureau;Route de Rablay;49750;Beaulieu-sur-Layon", notes: "Plans de travail quartz et granit, délai habituel de trois semaines.", created: "2020-10-05T10:30:00.000Z" },
  { first: "Véronique", last: "Bailly", group: "F", job: "Commerciale", company: "Vernis & Finitions Loire", emails: "Professionnel:v.bailly@vernis-loire.example.fr", phones: "Mobile:06 27 45 61 09", address: "Bureau;14 rue de l'Industrie;49400;Saumur", notes: "Vernis à l'eau et huiles dures.", created: "2021-01-18T09:00:00.000Z" },
  { first: "Laurent", last: "Jacquet", group: "F", job: "Technicien SAV", company: "Machines Bois Ouest", emails: "Professionnel:sav@machines-bois-ouest.example.fr", phones: "Standard:02 41 72 80 80|Mobile:06 60 14 27 93", address: "Bureau;Parc d'activités Angers-Beaucouzé;49070;Beaucouzé", notes: "SAV de la plaqueuse de chants et de la scie à format.", favorite: true, created: "2019-06-11T14:00:00.000Z" },
  { first: "Agnès", last: "Fleury", group: "F", job: "Responsable des ventes", company: "Verrerie Angevine", emails: "Professionnel:a.fleury@verrerie-angevine.example.fr", phones: "Bureau:02 41 44 63 70", address: "Bureau;5 rue Paul-Langevin;49240;Avrillé", created: "2022-03-09T11:00:00.000Z" },
  { first: "Bruno", last: "Collin", group: "F", job: "Chauffeur-livreur", company: "Bois & Panneaux de l'Ouest", emails: "Professionnel:livraisons@bpo-panneaux.example.fr", phones: "Mobile:06 84 51 36 02", created: "2023-09-01T07:30:00.000Z" },
  { first: "Céline", last: "Dumont", group: "F", job: "Conseillère", company: "Luminaires Pro Ouest", emails: "Professionnel:c.dumont@luminaires-pro.example.fr", phones: "Bureau:02 40 12 77 30", address: "Bureau;8 quai de la Fosse;44000;Nantes", notes: "Rubans LED et profilés sous meubles hauts.", created: "2024-04-22T10:00:00.000Z" },
  { first: "Gilles", last: "Renard", group: "F", job: "Gérant", company: "Transports Renard", emails: "Professionnel:contact@transports-renard.example.fr", phones: "Mobile:06 09 72 34 58", created: "2020-12-01T08:20:00.000Z" },
  { first: "Patricia", last: "Marechal", group: "F", job: "Assistante commerciale", company: "Quincaillerie Angevine", emails: "Commandes:commandes@quincaillerie-angevine.example.fr", phones: "Bureau:02 41 96 12 30", created: "2025-01-15T09:00:00.000Z" },
  { first: "Yann", last: "Le Goff", group: "F", job: "Commercial", company: "Outillage Pro Direct", emails: "Professionnel:yann.legoff@outillage-pro.example.com", phones: "Mobile:06 38 92 17 64", notes: "Lames et consommables, remise de 12 % négociée.", created: "2021-11-29T15:00:00.000Z" },
  { first: "Martine", last: "Guillot", group: "F", job: "Comptable fournisseurs", company: "Bois & Panneaux de l'Ouest", emails: "Comptabilité:compta@bpo-panneaux.example.fr", phones: "Bureau:02 41 69 30 05", address: "Bureau;ZA des Landes;49070;Beaucouzé", created: "2022-05-17T13:00:00.000Z" },

  // Team (8).
  { first: "Thomas", last: "Lefort", group: "E", job: "Conducteur de travaux", company: COMPANY, emails: `Professionnel:t.lefort@${DEMO_DOMAIN}`, phones: "Mobile:06 22 41 87 30", address: "Domicile;3 rue des Lices;49100;Angers", notes: "Responsable des chantiers Rousseau et Roux.", favorite: true, created: "2019-04-01T08:00:00.000Z" },
  { first: "Sophie", last: "Lambert", group: "E", job: "Assistante administrative", company: COMPANY, emails: `Professionnel:s.lambert@${DEMO_DOMAIN}`, phones: "Bureau:02 41 86 52 11", notes: "Facturation, paie et commandes. Congés du 26 au 30 octobre.", favorite: true, created: "2019-09-02T08:00:00.000Z", updated: "2026-08-24T12:00:00.000Z" },
  { first: "Mathieu", last: "Caron", group: "E", job: "Chef d'atelier", company: COMPANY, emails: `Professionnel:m.caron@${DEMO_DOMAIN}`, phones: "Mobile:06 58 03 26 71", address: "Domicile;11 rue Desjardins;49100;Angers", notes: "Référent machines et sécurité de l'atelier.", created: "2019-04-01T08:05:00.000Z" },
  { first: "Lucas", last: "Moreau", group: "E", job: "Apprenti menuisier", company: COMPANY, emails: `Professionnel:l.moreau@${DEMO_DOMAIN}`, phones: "Mobile:07 81 45 92 16", address: "Domicile;27 avenue Montaigne;49000;Angers", notes: "CAP menuisier fabricant, au CFA un jour par semaine.", created: "2025-09-01T08:00:00.000Z" },
  { first: "Nicolas", last: "Petit", group: "E", job: "Menuisier poseur", company: COMPANY, emails: `Professionnel:n.petit@${DEMO_DOMAIN}`, phones: "Mobile:06 13 67 28 40", address: "Domicile;6 rue du Maine;49130;Les Ponts-de-Cé", notes: "Permis poids lourd.", created: "2021-02-15T08:00:00.000Z" },
  { first: "Amandine", last: "Roy", group: "E", job: "Dessinatrice projeteuse", company: COMPANY, emails: `Professionnel:a.roy@${DEMO_DOMAIN}`, phones: "Bureau:02 41 86 52 13", address: "Domicile;19 rue Lionnaise;49100;Angers", notes: "Plans 3D et fiches de débit.", created: "2022-09-05T08:00:00.000Z" },
  { first: "Julie", last: "Marchand", group: "E", job: "Chargée d'affaires", company: COMPANY, emails: `Professionnel:j.marchand@${DEMO_DOMAIN}`, phones: "Mobile:06 94 30 72 18|Bureau:02 41 86 52 14", address: "Domicile;2 rue Toussaint;49100;Angers", notes: "Devis particuliers et salon Habitat & Bois.", created: "2023-03-13T08:00:00.000Z" },
  { first: "Karine", last: "Bouvier", group: "E", job: "Menuisière d'agencement", company: COMPANY, emails: `Professionnel:k.bouvier@${DEMO_DOMAIN}|Personnel:karine.bouvier@mailo.fr`, phones: "Mobile:06 46 19 83 27", address: "Domicile;44 rue de Frémur;49000;Angers", created: "2017-06-12T08:00:00.000Z" },

  // Partners (11).
  { first: "Hélène", last: "Dufresne", group: "P", job: "Architecte", company: "Dufresne Architectes", emails: "Agence:agence@dufresne-archi.example.fr", phones: "Agence:02 41 24 18 90|Mobile:06 03 58 41 72", address: "Bureau;10 rue Saint-Aubin;49100;Angers", notes: "Architecte des Rousseau et de l'école Brossolette.", favorite: true, created: "2018-02-08T10:00:00.000Z" },
  { first: "Karim", last: "Benali", group: "P", job: "Électricien", company: "Benali Électricité", emails: "Professionnel:karim@benali-elec.example.fr", phones: "Mobile:06 62 18 40 77", address: "Bureau;7 rue de la Gare;49240;Avrillé", notes: "Éclairage LED et raccordements des cuisines.", created: "2019-11-21T17:00:00.000Z" },
  { first: "Laurence", last: "Giraud", group: "P", job: "Expert-comptable", company: "Cabinet Giraud Expertise", emails: "Cabinet:cabinet@giraud-expertise.example.fr|Professionnel:laurence@giraud-expertise.example.fr", phones: "Bureau:02 41 05 66 20", address: "Bureau;3 boulevard du Roi-René;49100;Angers", notes: "Bilan au 31 décembre, situation intermédiaire en juillet.", created: "2017-03-01T09:00:00.000Z", updated: "2026-07-31T10:00:00.000Z" },
  { first: "Valérie", last: "Chauvin", group: "P", job: "Chargée de clientèle", company: "Assurances Loire Artisans", emails: "Professionnel:v.chauvin@loire-artisans.example.fr", phones: "Bureau:02 41 47 92 10", address: "Bureau;25 rue Plantagenêt;49100;Angers", notes: "RC décennale, échéance au 30 septembre.", created: "2019-03-15T11:00:00.000Z" },
  { first: "Romain", last: "Vasseur", group: "P", job: "Plombier", company: "Vasseur Plomberie", emails: "Professionnel:contact@vasseur-plomberie.example.fr", phones: "Mobile:06 70 36 52 18", created: "2020-06-09T08:00:00.000Z" },
  { first: "Anne", last: "Leroux", group: "P", job: "Conseillère professionnelle", company: "Banque Régionale de l'Ouest", emails: "Professionnel:anne.leroux@bro-entreprises.example.fr", phones: "Bureau:02 41 81 40 00", address: "Bureau;Place du Ralliement;49100;Angers", notes: "Prêt pour la plaqueuse de chants à l'étude.", created: "2019-03-11T10:00:00.000Z" },
  { first: "David", last: "Poirier", group: "P", job: "Carreleur", company: "Poirier Carrelage", emails: "Professionnel:d.poirier@poirier-carrelage.example.fr", phones: "Mobile:06 17 84 25 93", address: "Bureau;12 rue des Carrières;49800;Trélazé", created: "2022-08-30T14:00:00.000Z" },
  { first: "Claire", last: "Besnard", group: "P", job: "Formatrice", company: "Chambre de métiers et de l'artisanat", emails: "Professionnel:c.besnard@cma-anjou.example.fr", phones: "Bureau:02 41 22 61 00", address: "Bureau;5 rue Darwin;49000;Angers", notes: "Dossiers d'apprentissage et formations SST.", created: "2025-08-25T09:30:00.000Z" },
  { first: "Thierry", last: "Gaudin", group: "P", job: "Peintre décorateur", emails: "Professionnel:thierry.gaudin@mailo.fr", phones: "Mobile:06 91 40 63 27", address: "Domicile;8 chemin des Noues;49610;Juigné-sur-Loire", notes: "Finitions laquées sur demande.", created: "2021-04-19T16:00:00.000Z" },
  { first: "Mélanie", last: "Charpentier", group: "P", job: "Photographe", company: "Studio Charpentier", emails: "Professionnel:studio@charpentier-photo.example.fr", phones: "Mobile:06 25 71 38 46", notes: "Photos des réalisations pour le site et le salon.", created: "2024-01-22T10:00:00.000Z", updated: "2026-06-02T09:00:00.000Z" },
  { first: "Jérôme", last: "Lebrun", group: "P", job: "Conseiller en ergonomie", company: "Ergo Conseil Anjou", emails: "Professionnel:j.lebrun@ergo-anjou.example.fr", phones: "Bureau:02 41 35 20 70", created: "2026-01-14T11:00:00.000Z" },
];

function slugPart(text: string): string {
  return text
    .normalize("NFD")
    .replace(/\p{M}/gu, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-|-$/g, "");
}

const pairs = (text: string) =>
  text.split("|").map((pair) => {
    const at = pair.indexOf(":");
    return [pair.slice(0, at), pair.slice(at + 1)] as const;
  });

function build(): Contact[] {
  return ROWS.map((row) => {
    const emails: ContactEmail[] = pairs(row.emails).map(([label, address]) => ({ label, address }));
    const phones: ContactPhone[] = pairs(row.phones).map(([label, number]) => ({ label, number }));
    const addresses: PostalAddress[] = [];
    if (row.address) {
      const [label, street, postalCode, city] = row.address.split(";") as [string, string, string, string];
      addresses.push({ label, street: typographier(street), postalCode, city: typographier(city), country: "France" });
    }
    return {
      id: `ctc-${slugPart(row.first)}-${slugPart(row.last)}`,
      firstName: row.first,
      lastName: row.last,
      displayName: `${row.first} ${row.last}`,
      ...(row.company ? { company: typographier(row.company) } : {}),
      jobTitle: typographier(row.job),
      emails,
      phones,
      addresses,
      ...(row.notes ? { notes: typographier(row.notes) } : {}),
      favorite: row.favorite === true,
      avatarUrl: null,
      groups: [GROUP_NAMES[row.group]],
      createdAt: row.created,
      updatedAt: row.updated ?? row.created,
    };
  });
}

export const CONTACTS: readonly Contact[] = build();
