// The demonstration cloud drive, written once as nested seeds and unfolded depth-first into flat
// nodes. Times derive from the reference instant and a hash of each path, so they are stable.
import type { Bytes, CloudNode, Share } from "@norvel/types";
import { DEMO_OWNER } from "../auth/demo-auth/data";
import { fileKindFromMime, mimeFromExtension } from "../storage/file-kind";

export const MAINTENANT = "2026-09-03T09:12:00.000Z";
const NOW_MS = Date.parse(MAINTENANT);
const DAY = 86_400_000;

/** The company's own address for share links. */
export const DEMO_SHARE_BASE = "https://partage.atelier-marchal.fr";
export const CLOUD_QUOTA: Bytes = 2 * 1024 ** 4;

const K = 1024;
const M = 1024 * K;
const G = 1024 * M;

interface SeedOptions {
  readonly favorite?: boolean;
  readonly trashed?: boolean;
  /** A link share: days until expiry (null: none), password, downloads. */
  readonly share?: { readonly expiresInDays: number | null; readonly password: boolean; readonly downloads: number };
}

type FileSeed = { readonly file: string; readonly age: number; readonly size: Bytes; readonly options?: SeedOptions };
type FolderSeed = { readonly folder: string; readonly age: number; readonly children: readonly Seed[]; readonly options?: SeedOptions };
type Seed = FileSeed | FolderSeed;

const d = (folder: string, age: number, children: readonly Seed[], options?: SeedOptions): FolderSeed => ({ folder, age, children, ...(options ? { options } : {}) });
const f = (file: string, age: number, size: Bytes, options?: SeedOptions): FileSeed => ({ file, age, size, ...(options ? { options } : {}) });

const TREE: readonly Seed[] = [
  d("Clients", 2, [
    d("Verdier", 2, [
      d("Devis", 2, [
        f("Devis_Verdier_2026-04.pdf", 128, 412 * K, { favorite: true, share: { expiresInDays: 30, password: true, downloads: 6 } }),
        f("Devis_Verdier_2026-04_variante.pdf", 36, 418 * K),
        f("Devis_Verdier_2026-09_mise_a_jour.docx", 2, 96 * K),
      ]),
      d("Plans", 3, [f("Cuisine_Verdier_vue_3D.png", 3, 2.6 * M), f("Dressing_Verdier_elevation.dwg", 3, 1.4 * M), f("Releve_cotes_Verdier_2026-04.pdf", 131, 820 * K)]),
      f("Photo_cuisine_actuelle.jpg", 36, 2.3 * M),
      f("Notes_rendez-vous_Verdier.docx", 20, 38 * K),
      f("Planning_previsionnel_Verdier.xlsx", 19, 42 * K),
    ]),
    d("Rousseau", 2, [
      d("Devis", 40, [f("Devis_Rousseau_2026-05.pdf", 110, 388 * K), f("Devis_Rousseau_2026-06_signe.pdf", 85, 1.1 * M), f("Devis_Rousseau_2026-05_v1.pdf", 112, 380 * K, { trashed: true })]),
      d("Contrats", 85, [f("Contrat_Rousseau_2026-06.pdf", 85, 640 * K), f("Conditions_particulieres_Rousseau.docx", 86, 54 * K)]),
      f("Plan_cuisine_Rousseau_indiceC.pdf", 2, 3.8 * M),
      f("Plan_cuisine_Rousseau_indiceB.pdf", 9, 3.7 * M),
      f("CCTP_lot_menuiserie_Rousseau.pdf", 9, 1.1 * M),
    ], { favorite: true }),
    d("Delmas", 4, [
      d("Devis", 150, [f("Devis_Delmas_2026-03_lots_1-3.pdf", 160, 520 * K), f("Avenant_Delmas_2026-07.pdf", 48, 210 * K)]),
      f("Bon_de_commande_Delmas.pdf", 150, 180 * K),
      f("Correspondance_Delmas_2026.docx", 4, 72 * K),
      f("Releve_bibliotheque_Delmas.dwg", 150, 1.8 * M),
    ]),
    d("SCI Les Tilleuls", 3, [
      f("Devis_SCI_Les_Tilleuls_2026-06.pdf", 70, 460 * K),
      f("Facture_acompte_F2026-087.pdf", 3, 152 * K),
      f("Plans_bureaux_SCI_Les_Tilleuls.dwg", 60, 2.2 * M),
      f("Compte_rendu_visite_SCI.docx", 3, 36 * K),
    ]),
    d("Hôtel du Mail", 210, [f("Devis_Hotel_du_Mail_tetes_de_lit.pdf", 215, 340 * K), f("Photos_chambres_existantes.zip", 212, 42 * M), f("Photo_chambre_type.jpg", 212, 3.2 * M), f("Metre_chambres_Hotel_du_Mail.xlsx", 214, 56 * K)]),
    d("Lemaire Intérieurs", 95, [f("Accord_cadre_Lemaire_2026.pdf", 120, 290 * K), f("Tarifs_prescripteurs_2026.xlsx", 95, 64 * K), f("Charte_graphique_Lemaire.png", 96, 1.1 * M)]),
  ]),
  d("Chantiers 2026", 2, [
    d("2026-09 Cuisine Rousseau", 2, [
      d("Plans", 2, [f("Plan_cuisine_indiceC.pdf", 2, 3.8 * M), f("Plan_ilot_94cm.dwg", 2, 1.2 * M)]),
      d("Photos", 5, [
        f("Rousseau_avant_travaux_01.jpg", 60, 4.1 * M),
        f("Rousseau_avant_travaux_02.jpg", 60, 3.9 * M),
        f("Rousseau_caissons_atelier.jpg", 5, 3.6 * M),
        f("Rousseau_facades_plaquees.jpg", 5, 3.4 * M),
        f("Rousseau_photo_floue.jpg", 5, 2.9 * M, { trashed: true }),
      ], { share: { expiresInDays: 12, password: false, downloads: 3 } }),
      d("Comptes rendus", 7, [f("CR_reunion_chantier_2026-08-18.docx", 16, 44 * K), f("CR_reunion_chantier_2026-08-31.docx", 3, 46 * K), f("Suivi_chantier_Rousseau.xlsx", 2, 88 * K)]),
    ]),
    d("2026-08 Bibliothèque Delmas", 4, [
      d("Plans", 30, [f("Plan_bibliotheque_Delmas.pdf", 32, 2.4 * M), f("Plan_Delmas_ancien.dwg", 90, 1.3 * M, { trashed: true }), f("Portes_coulissantes_details.pdf", 30, 1.6 * M)]),
      d("Photos", 4, [f("Delmas_lot1_etageres.jpg", 9, 3.2 * M), f("Delmas_lot2_bibliotheque.jpg", 4, 3.5 * M), f("Delmas_lot2_detail.jpg", 4, 2.8 * M)]),
      d("Comptes rendus", 4, [f("CR_Delmas_lot1.docx", 9, 40 * K), f("CR_Delmas_lot2.docx", 4, 41 * K), f("Brouillon_CR_lot3.docx", 3, 22 * K, { trashed: true })]),
    ]),
    d("2026-03 Comptoir pharmacie Aubert", 150, [f("Plan_comptoir_Aubert.pdf", 170, 1.9 * M), f("PV_reception_Aubert.pdf", 150, 310 * K), f("Photo_comptoir_livre.jpg", 150, 3.3 * M)]),
    f("Planning_chantiers_2026.xlsx", 2, 142 * K, { favorite: true }),
  ], { favorite: true }),
  d("Devis", 3, [
    d("En attente", 3, [f("Devis_Garnier_placard_escalier.docx", 3, 48 * K), f("Devis_Herve_meuble_TV.docx", 2, 45 * K), f("Devis_Perrot_banque_accueil.pdf", 80, 310 * K), f("Devis_Marchetti_boutique.pdf", 300, 540 * K), f("Chiffrage_Garnier.xlsx", 3, 38 * K), f("Chiffrage_Fontaine_bibliotheque.xlsx", 2, 41 * K)]),
    d("Acceptés", 70, [f("Devis_SCI_Les_Tilleuls_signe.pdf", 70, 520 * K), f("Devis_Rousseau_signe.pdf", 85, 1.1 * M), f("Devis_Delmas_signe.pdf", 160, 560 * K)]),
    d("Refusés", 180, [f("Devis_Guerin_showroom.pdf", 190, 430 * K), f("Devis_Baron_restaurant.pdf", 240, 380 * K)]),
    f("Tarifs_2026.xlsx", 20, 210 * K, { favorite: true }),
  ]),
  d("Factures", 3, [
    d("2025", 240, [
      f("Factures_2025_janvier-juin.zip", 240, 64 * M),
      f("Factures_2025_juillet-decembre.zip", 245, 71 * M),
      f("Recapitulatif_factures_2025.xlsx", 240, 180 * K),
    ]),
    d("2026", 3, [
      f("Facture_F2026-081_Delmas.pdf", 30, 150 * K),
      f("Facture_F2026-084_Rousseau.pdf", 20, 148 * K),
      f("Facture_F2026-087_SCI_Les_Tilleuls.pdf", 3, 152 * K),
      f("Copie_de_Recapitulatif_2026.xlsx", 10, 120 * K, { trashed: true }),
      f("Recapitulatif_factures_2026.xlsx", 3, 130 * K),
    ]),
    d("Relances", 12, [f("Relance_Marchetti_2026-08.docx", 12, 34 * K), f("Relance_Guerin_2026-05.docx", 100, 33 * K), f("Relance_Perrot_2026-08.docx", 14, 33 * K)]),
    f("Suivi_facturation_2026.xlsx", 3, 96 * K),
  ]),
  d("Administratif", 5, [
    d("Assurances", 30, [f("Attestation_RC_decennale_2026.pdf", 240, 280 * K), f("Avis_echeance_RC_decennale_2026.pdf", 31, 380 * K), f("Contrat_flotte_vehicules.pdf", 400, 1.2 * M)]),
    d("Comptabilité", 12, [
      f("Situation_intermediaire_2026-07.pdf", 12, 630 * K),
      f("Balance_generale_2026-07.pdf", 12, 312 * K),
      f("Bilan_2025.pdf", 150, 2.1 * M, { share: { expiresInDays: 24, password: true, downloads: 2 } }),
      f("Previsionnel_tresorerie_2026.xlsx", 5, 150 * K),
      f("Notes_de_frais_aout_2026.xlsx", 5, 88 * K),
      f("Courrier_banque_pret.docx", 8, 30 * K),
    ]),
    d("Ressources humaines", 40, [
      f("Registre_du_personnel.xlsx", 40, 72 * K),
      f("Contrat_apprentissage_Lucas_Moreau.pdf", 368, 540 * K),
      f("Planning_conges_2026.xlsx", 10, 64 * K),
      f("Document_unique_2026.docx", 200, 180 * K),
      f("Fiche_de_poste_poseur.docx", 120, 40 * K),
      f("Entretiens_annuels_2026.xlsx", 40, 58 * K),
    ]),
    d("Certifications", 300, [f("Qualification_menuiserie_agencement.pdf", 300, 860 * K), f("Certificat_bois_responsable.pdf", 320, 740 * K), f("Attestation_formation_SST.pdf", 360, 410 * K)]),
    f("Kbis_2026.pdf", 60, 180 * K, { favorite: true }),
    f("Organigramme_2026.pdf", 90, 420 * K),
  ]),
  d("Photos chantiers", 4, [
    d("Rousseau", 5, [f("Rousseau_cuisine_existante.jpg", 60, 4.3 * M), f("Rousseau_mur_porteur.jpg", 60, 3.8 * M), f("Rousseau_releve_sol.jpg", 58, 3.5 * M)]),
    d("Delmas", 4, [f("Delmas_etageres_finies.jpg", 9, 3.7 * M), f("Delmas_vue_ensemble.jpg", 4, 4.0 * M), f("Delmas_detail_moulure.jpg", 4, 2.7 * M)]),
    d("Aubert", 150, [f("Aubert_comptoir_face.jpg", 150, 3.1 * M), f("Aubert_comptoir_profil.jpg", 150, 3.0 * M)]),
    d("Avant-après", 45, [
      f("Avant_apres_cuisine_Morin.png", 45, 5.8 * M),
      f("Avant_apres_pharmacie_Aubert.png", 140, 6.2 * M),
      f("Film_realisations_2025.mp4", 200, 180 * M),
      f("Presentation_realisations.pptx", 45, 24 * M),
    ], { share: { expiresInDays: 45, password: false, downloads: 14 } }),
    f("Logo_atelier.png", 400, 84 * K),
  ]),
  d("Modèles", 60, [
    d("Anciens modèles", 500, [f("Modele_devis_2023.docx", 520, 64 * K), f("Modele_facture_2023.docx", 520, 58 * K), f("Modele_bon_de_livraison_2022.docx", 540, 46 * K)], { trashed: true }),
    f("Modele_devis.docx", 60, 72 * K, { favorite: true }),
    f("Modele_facture.docx", 60, 66 * K),
    f("Conditions_generales_de_vente.pdf", 90, 240 * K, { share: { expiresInDays: null, password: false, downloads: 9 } }),
    f("Modele_PV_reception.docx", 150, 52 * K),
  ]),
  d("Archives", 30, [
    d("2024", 240, [
      f("Chantiers_2024.zip", 250, 3.7 * G),
      f("Comptabilite_2024.zip", 245, 860 * M),
      f("Bilan_2024.pdf", 420, 2.0 * M),
    ]),
    d("2025", 30, [
      f("Chantiers_2025.zip", 30, 4 * G),
      f("Bilan_2025_definitif.pdf", 150, 2.1 * M),
      f("Inventaire_atelier_2025.pdf", 240, 4 * K),
    ]),
    d("Ancien site web", 500, [f("Contenu_site_2019.txt", 500, 18 * K), f("Mentions_legales_2019.txt", 500, 6 * K, { trashed: true }), f("Page_accueil_2019.pdf", 510, 1.5 * M)]),
    f("Lisez-moi_archives.txt", 30, 5 * K),
  ]),
  f("Organisation_des_dossiers.txt", 40, 8 * K),
];

/** 32-bit FNV-1a over the UTF-16 code units, read as signed, absolute value. */
export function hashOf(text: string): number {
  let h = 2_166_136_261;
  for (let i = 0; i < text.length; i += 1) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16_777_619);
  }
  return Math.abs(h | 0);
}

function timeOf(key: string, ageDays: number): string {
  const h = hashOf(key);
  const day = new Date(NOW_MS - ageDays * DAY);
  day.setUTCHours(6 + (h % 11), (7 * h) % 60, (13 * h) % 60, 0);
  return day.toISOString();
}

function unfold(): { nodes: CloudNode[]; shares: Share[] } {
  const nodes: CloudNode[] = [];
  const shares: Share[] = [];
  let counter = 0;
  const walk = (seeds: readonly Seed[], parentId: string | null, parentPath: string, parentTrashed: boolean) => {
    for (const seed of seeds) {
      counter += 1;
      const id = `cld-${String(counter).padStart(3, "0")}`;
      const name = "folder" in seed ? seed.folder : seed.file;
      const path = `${parentPath}/${name}`;
      const options = seed.options ?? {};
      const trashed = parentTrashed || options.trashed === true;
      const createdAge = seed.age + 3 + (hashOf(path) % 21);
      const common = {
        id,
        parentId,
        name,
        path,
        modifiedAt: timeOf(path, seed.age),
        createdAt: timeOf(`${path}#creation`, createdAge),
        favorite: options.favorite === true,
        shared: options.share !== undefined,
        trashed,
        ownerId: DEMO_OWNER.id,
        thumbnailUrl: null,
        remoteId: String(102_400 + counter),
      };
      if ("folder" in seed) {
        nodes.push({ ...common, kind: "folder", fileKind: "folder", size: 0, mimeType: "httpd/unix-directory", childCount: seed.children.length });
      } else {
        const mimeType = mimeFromExtension(name) ?? "application/octet-stream";
        nodes.push({ ...common, kind: "file", fileKind: fileKindFromMime(mimeType, name), size: Math.round(seed.size), mimeType });
      }
      if (options.share) {
        const h = hashOf(`${path}#partage`);
        const ageDays = 24 + (h % 137);
        shares.push({
          id: `shr-${String(shares.length + 1).padStart(3, "0")}`,
          nodeId: id,
          kind: "link",
          url: `${DEMO_SHARE_BASE}/s/${h.toString(36)}${hashOf(path).toString(36).slice(0, 4)}`,
          permission: "view",
          passwordProtected: options.share.password,
          expiresAt: options.share.expiresInDays === null ? null : new Date(NOW_MS + options.share.expiresInDays * DAY).toISOString(),
          downloadCount: options.share.downloads,
          createdAt: timeOf(`${path}#partage`, ageDays),
        });
      }
      if ("folder" in seed) walk(seed.children, id, path, trashed);
    }
  };
  walk(TREE, null, "", false);
  return { nodes, shares };
}

const UNFOLDED = unfold();
export const CLOUD_NODES: readonly CloudNode[] = UNFOLDED.nodes;
export const CLOUD_SHARES: readonly Share[] = UNFOLDED.shares;
