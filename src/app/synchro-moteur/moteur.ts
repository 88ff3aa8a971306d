// The synchronisation engine of an open account: reads the register, runs one pass at once and
// then every two minutes while synchronisation is on, one pass at a time, and carries the
// screen's commands. It belongs to the application so that passes go on whatever is shown.
import type { CloudService, FolderNames, NativeInvoke } from "@norvel/core";
import { blobOfChunk } from "../../platform/file-drop";
import {
  DESTINATION_DEFAUT,
  envoyerLot,
  dejaSurLeCloud,
  normaliserEtat,
  type AEnvoyer,
  type Passe,
  type CacheDossiers,
  type EtatBrut,
  type EtatSynchro,
  type LecteurFichier,
} from "./lot";

export const INTERVALLE_PASSAGES_MS = 120_000;
export const CLE_COMPTE = "norvel.synchro.compte";
const SANS_COQUE = "La coque native ne répond pas.";
/** How the native side begins the last error of a register it cannot read now (it tries again at each command). */
const REGISTRE_ILLISIBLE = "Le registre de synchronisation n’a pas pu être lu";

/**
 * Files that a closed engine's upload got to the server after its account was closed (an abort
 * comes too late once the server has the bytes): recorded only if that same account opens
 * again, so that it is not sent twice, and never into another account's register.
 */
const envoisOrphelins: { readonly compte: string; readonly destination: string; readonly fichier: AEnvoyer }[] = [];
/** The passes of closed engines, winding down: the next engine touches the register after them. */
let fermetures: Promise<void> = Promise.resolve();

export interface Avancement {
  readonly enCours: boolean;
  readonly envoyesCeTour: number;
  readonly restants: number;
}

export interface EtatMoteur {
  readonly etat: EtatSynchro | null;
  readonly erreurCommande: string | null;
  readonly occupe: boolean;
  readonly avancement: Avancement;
  /** Set when the register served another account and was cleared for this one. */
  readonly compteChange: boolean;
  /** Files of the last batch passed over for a name the cloud refuses. */
  readonly refuses: readonly string[];
  /** What the last pass has to say of files it passed over (gone before they could be read). */
  readonly notes: readonly string[];
  /** The tracked folder (its `nom`) whose file stopped the last failed pass; null when unknown. */
  readonly dossierEnErreur: string | null;
  /**
   * Tracked folders (their `chemin`) whose cloud folder, or one below it, was gone and made again
   * by the last pass: the files recorded as sent there were sent again.
   */
  readonly recrees: readonly string[];
}

/** Which account the register serves, kept beside it on this machine. */
export interface MemoireCompte {
  lire(): string | null;
  ecrire(compte: string): void;
}

export interface OptionsMoteur {
  readonly cloud: CloudService;
  readonly invoke: () => Promise<NativeInvoke | null>;
  /** Server and login of the open account. */
  readonly compte: string;
  readonly memoire?: MemoireCompte;
  readonly intervalleMs?: number;
}

export interface MoteurSynchro {
  lire(): EtatMoteur;
  abonner(ecouteur: () => void): () => void;
  demarrer(): Promise<void>;
  arreterMoteur(): void;
  passage(): Promise<void>;
  arreter(): void;
  relire(): Promise<void>;
  activer(actif: boolean): Promise<void>;
  ajouterDossier(): Promise<void>;
  retirerDossier(chemin: string): Promise<void>;
  toutRenvoyer(): Promise<void>;
  /** Exposed for tests: the folder ids found or made during this engine's life. */
  readonly cache: CacheDossiers;
}

export function memoireLocale(): MemoireCompte {
  return {
    lire() {
      try {
        return globalThis.localStorage?.getItem(CLE_COMPTE) ?? null;
      } catch {
        return null;
      }
    },
    ecrire(compte) {
      try {
        globalThis.localStorage?.setItem(CLE_COMPTE, compte);
      } catch {
        // Unwritable storage: the next start checks again, which only costs a reading.
      }
    },
  };
}

function texte(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === "string") return reason;
  return "Erreur inattendue de la synchronisation.";
}

export function lecteurNatif(invoke: () => Promise<NativeInvoke | null>): LecteurFichier {
  return {
    lire: (chemin, taille) => ({
      async slice(start, end) {
        const call = await invoke();
        if (!call) throw new Error(SANS_COQUE);
        const length = Math.max(0, Math.min(end, taille) - start);
        if (length === 0) return new Blob([]);
        return blobOfChunk(await call("read_file_chunk", { path: chemin, offset: start, length }));
      },
    }),
    async entier(fichier) {
      const call = await invoke();
      if (!call) throw new Error(SANS_COQUE);
      const answer = await call("synchro_lire", { chemin: fichier.chemin, taille: fichier.taille, modifie: fichier.modifie });
      return answer === null ? null : blobOfChunk(answer);
    },
    async empreinte(chemin) {
      const call = await invoke();
      if (!call) throw new Error(SANS_COQUE);
      const answer = (await call("synchro_empreinte", { chemin })) as { taille?: unknown; modifie?: unknown } | null;
      if (answer === null || typeof answer.taille !== "number" || typeof answer.modifie !== "number") return null;
      return { taille: answer.taille, modifie: answer.modifie };
    },
  };
}

const memes = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

const REPOS: Avancement = { enCours: false, envoyesCeTour: 0, restants: 0 };

export function creerMoteurSynchro(options: OptionsMoteur): MoteurSynchro {
  const memoire = options.memoire ?? memoireLocale();
  const intervalle = options.intervalleMs ?? INTERVALLE_PASSAGES_MS;
  const lecteur = lecteurNatif(options.invoke);
  const cache: CacheDossiers = new Map();
  const ecouteurs = new Set<() => void>();
  let state: EtatMoteur = {
    etat: null,
    erreurCommande: null,
    occupe: false,
    avancement: REPOS,
    compteChange: false,
    refuses: [],
    notes: [],
    dossierEnErreur: null,
    recrees: [],
  };
  let enVol = false;
  let stop = false;
  let timer: ReturnType<typeof setInterval> | null = null;
  let vivant = false;
  let ferme = false;
  let enCours: Promise<void> = Promise.resolve();
  // Aborts the upload in flight when the account closes.
  const abandon = new AbortController();
  // Every command waits for the account check: none may act on another account's register.
  let controle: Promise<void> = Promise.resolve();
  // Files set aside for a passing reason: for want of room, with the room the cloud had then
  // (null: unknown), each let back into the batches once the cloud has more; or until the next
  // pass.
  const attentes = new Map<string, number | null | "passage">();
  /** The room left on the cloud; without a quota, less used is more room. Null when unknown. */
  const place = async (): Promise<number | null> => {
    const usage = await options.cloud.usage().catch(() => null);
    if (usage === null || !usage.ok) return null;
    return usage.value.quota === null ? -usage.value.used : usage.value.quota - usage.value.used;
  };

  const changer = (patch: Partial<EtatMoteur>) => {
    state = { ...state, ...patch };
    // A register that cannot be read now is asked again at each tick, not only when the dialog opens.
    if (state.etat) planifier(state.etat.reglages.actif || (state.etat.derniereErreur?.startsWith(REGISTRE_ILLISIBLE) ?? false));
    for (const ecouteur of ecouteurs) ecouteur();
  };

  function planifier(actif: boolean) {
    if (!vivant) return;
    if (actif && timer === null) {
      timer = setInterval(() => void moteur.passage(), intervalle);
      void moteur.passage();
    } else if (!actif && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  }

  async function commande(nom: string, args?: Record<string, unknown>, occupe = false): Promise<unknown> {
    await controle;
    const call = await options.invoke();
    if (!call) {
      changer({ erreurCommande: SANS_COQUE });
      return undefined;
    }
    if (occupe) changer({ occupe: true });
    try {
      const answer = await call(nom, args);
      changer({ erreurCommande: null, ...(occupe ? { occupe: false } : {}) });
      return answer;
    } catch (reason) {
      changer({ erreurCommande: texte(reason), ...(occupe ? { occupe: false } : {}) });
      return undefined;
    }
  }

  async function vue(nom: string, args?: Record<string, unknown>, occupe = false) {
    const answer = await commande(nom, args, occupe);
    if (answer !== undefined && answer !== null && typeof answer === "object") changer({ etat: normaliserEtat(answer as EtatBrut) });
  }

  /** What a closed engine of this same account got to the server: recorded now, once the register is known to be this account's. */
  async function reprendreOrphelins(): Promise<void> {
    const miens = envoisOrphelins.filter((o) => o.compte === options.compte);
    envoisOrphelins.length = 0;
    if (miens.length === 0) return;
    const call = await options.invoke();
    if (!call) return;
    for (const { destination, fichier } of miens) {
      // Recorded only when the server has it: otherwise the next pass sends it, once.
      if (await dejaSurLeCloud(options.cloud, destination, fichier).catch(() => false)) {
        await call("synchro_marquer_envoye", { chemin: fichier.chemin, taille: fichier.taille, modifie: fichier.modifie });
      }
    }
  }

  /** A register kept for another account is switched off and cleared before anything is sent. */
  async function verifierCompte(): Promise<void> {
    const precedent = memoire.lire();
    if (precedent !== null && precedent !== options.compte) {
      const call = await options.invoke();
      if (!call) return;
      await call("synchro_reglages", { reglages: { actif: false } });
      await call("synchro_oublier");
      changer({ compteChange: true });
    }
    memoire.ecrire(options.compte);
  }

  async function unPassage(): Promise<void> {
    const call = await options.invoke();
    if (!call) {
      enVol = false;
      return;
    }
    // After the account closed nothing more is written: not a mark, not an error.
    const ouvert = () => !ferme;
    try {
      // The register hands a large tree in batches, and a walk is over only once it answered
      // an empty one: a pass takes batches until then, so that the next pass walks the folders
      // again (stopping after one batch would leave the next pass with that empty answer).
      let envoyesCeTour = 0;
      let restantsPasse = 0;
      const refuses: string[] = [];
      const notes: string[] = [];
      const recrees: string[] = [];
      if (attentes.size > 0) {
        const room = [...attentes.values()].some((avant) => avant !== "passage") ? await place() : null;
        for (const [chemin, avant] of [...attentes]) {
          if (avant !== "passage" && (room === null || (avant !== null && room <= avant))) continue;
          await call("synchro_reprendre", { chemin });
          attentes.delete(chemin);
        }
      }
      // The room when this pass first set a file aside for want of it: measured once a pass.
      let placeAuRefus: Promise<number | null> | null = null;
      // Kept for the whole pass: a first pass of a large folder lists it once, not once a batch.
      const folderNames: FolderNames = new Map();
      const passe: Passe = {
        cloud: options.cloud,
        destination: state.etat?.reglages.destination ?? DESTINATION_DEFAUT,
        lecteur,
        cache,
        folderNames,
        signal: abandon.signal,
        interrompu: () => stop || !vivant,
        fermee: () => ferme,
        orphelin(fichier) {
          envoisOrphelins.push({ compte: options.compte, destination: passe.destination, fichier });
        },
        async dossierCree(fichier, niveau) {
          if (!ouvert()) return;
          const racine = fichier.chemin.slice(0, fichier.chemin.length - fichier.relatif.length - 1);
          const dossiers = fichier.relatif.split("/").slice(0, -1);
          const local = niveau === 0 ? racine : `${racine}/${dossiers.slice(0, niveau).join("/")}`;
          // Whatever was recorded there went into the folder now gone: the walk lists it again.
          const oublies: unknown = await call("synchro_renvoyer", { chemin: local });
          if (typeof oublies === "number" && oublies > 0 && !recrees.includes(racine)) {
            recrees.push(racine);
            changer({ recrees: [...recrees] });
          }
        },
        async marquerEnvoye(fichier) {
          await call("synchro_marquer_envoye", { chemin: fichier.chemin, taille: fichier.taille, modifie: fichier.modifie });
          envoyesCeTour += 1;
          restantsPasse = Math.max(0, restantsPasse - 1);
          changer({ avancement: { enCours: true, envoyesCeTour, restants: restantsPasse } });
        },
        async ecarter(fichier, raison, reprise) {
          if (!ouvert()) return;
          await call("synchro_ecarter", { chemin: fichier.chemin, taille: fichier.taille, modifie: fichier.modifie, raison });
          restantsPasse = Math.max(0, restantsPasse - 1);
          if (reprise === "passage") attentes.set(fichier.chemin, "passage");
          else if (reprise === "place") attentes.set(fichier.chemin, await (placeAuRefus ??= place()));
        },
      };
      // What the whole pass still has to send, counted once it has something to send; a batch
      // holds only the next 30.
      let comptes = false;
      // Every file as it was handed in this pass: a batch of nothing else that moved nothing on
      // means the walk is giving back what it gave, and the pass would never end.
      const vus = new Set<string>();
      const empreinteDe = (f: AEnvoyer) => `${f.taille}:${f.modifie}:${f.chemin}`;
      for (;;) {
        const lot = (await call("synchro_prochains")) as readonly AEnvoyer[];
        if (!ouvert() || !Array.isArray(lot) || lot.length === 0) break;
        const dejaVu = lot.every((f) => vus.has(empreinteDe(f)));
        for (const f of lot) vus.add(empreinteDe(f));
        if (!comptes) {
          comptes = true;
          const count: unknown = await call("synchro_restants").catch(() => null);
          restantsPasse = typeof count === "number" ? count : 0;
        }
        restantsPasse = Math.max(restantsPasse, lot.length);
        changer({ avancement: { enCours: true, envoyesCeTour, restants: restantsPasse } });
        const resultat = await envoyerLot(passe, lot);
        if (!ouvert()) break;
        refuses.push(...resultat.refuses.filter((chemin) => !refuses.includes(chemin)));
        notes.push(...resultat.notes);
        // Told only when they moved: the screen is otherwise drawn again after every batch.
        if (!memes(refuses, state.refuses) || !memes(notes, state.notes)) changer({ refuses: [...refuses], notes: [...notes] });
        if (resultat.erreur !== null) {
          changer({ dossierEnErreur: resultat.dossier });
          await call("synchro_signaler_erreur", { message: resultat.erreur });
          break;
        }
        // A pass ends with its walk: a batch that sent nothing (files that changed while they
        // were read, set aside) is followed by the next one, which the walk takes further.
        if (stop || !vivant || (dejaVu && resultat.envoyes + resultat.ecartes + resultat.notes.length === 0)) break;
      }
      if (envoyesCeTour === 0) changer({ avancement: REPOS });
      if (!memes(recrees, state.recrees)) changer({ recrees });
    } catch (reason) {
      if (ouvert()) changer({ dossierEnErreur: null });
      if (ouvert()) await call("synchro_signaler_erreur", { message: texte(reason) }).catch(() => undefined);
    } finally {
      enVol = false;
      changer({ avancement: { ...state.avancement, enCours: false } });
      if (vivant) await moteur.relire();
    }
  }

  const moteur: MoteurSynchro = {
    cache,
    lire: () => state,
    abonner(ecouteur) {
      ecouteurs.add(ecouteur);
      return () => ecouteurs.delete(ecouteur);
    },
    async demarrer() {
      controle = (async () => {
        await fermetures;
        // Closed before it could start: this account's engine touches nothing.
        if (ferme) return;
        await verifierCompte();
        if (ferme) return;
        await reprendreOrphelins();
      })();
      try {
        await controle;
      } catch (reason) {
        controle = Promise.reject(reason instanceof Error ? reason : new Error(texte(reason)));
        controle.catch(() => undefined);
        // Never send for this account from a register that may serve another.
        changer({ erreurCommande: texte(reason) });
        return;
      }
      if (ferme) return;
      vivant = true;
      await moteur.relire();
    },
    arreterMoteur() {
      vivant = false;
      ferme = true;
      stop = true;
      abandon.abort();
      fermetures = Promise.all([fermetures, enCours, controle.catch(() => undefined)]).then(() => undefined);
      if (timer !== null) clearInterval(timer);
      timer = null;
      ecouteurs.clear();
    },
    passage() {
      if (enVol || !vivant) return Promise.resolve();
      // Taken before any wait: a tick arriving while the invoke function resolves would pass too.
      enVol = true;
      stop = false;
      enCours = unPassage();
      return enCours;
    },
    arreter() {
      stop = true;
    },
    relire: () => vue("synchro_etat"),
    activer: (actif) => vue("synchro_reglages", { reglages: { actif } }, true),
    ajouterDossier: () => vue("synchro_ajouter_dossier", undefined, true),
    retirerDossier: (chemin) => vue("synchro_retirer_dossier", { chemin }, true),
    toutRenvoyer() {
      attentes.clear();
      return vue("synchro_oublier", undefined, true);
    },
  };
  return moteur;
}
