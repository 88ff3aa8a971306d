// A first pass of 50,000 new files in one folder through the page's synchronisation engine (the
// batches of the register, the destination folders, the free-name choice, one PUT per file)
// against the same pass of 5,000 files, per file: a pass whose cost per file grows with the
// folder (a scan of its names for every file) shows here. The register answers from memory, as
// the native commands would from the walk; the files go to the test cloud server over HTTPS.
import { readFileSync } from "node:fs";
import type { NativeInvoke } from "@norvel/core";
import { createNextcloudClient } from "../../packages/core/src/nextcloud/client";
import { createNextcloudCloudService } from "../../packages/core/src/nextcloud/cloud/service";
import { createTrustingFetch } from "../../tests/servers/cloud/fetch.mjs";
import { creerMoteurSynchro } from "../../src/app/synchro-moteur/moteur";
import type { AEnvoyer, EtatBrut } from "../../src/app/synchro-moteur/lot";
import { measure, started } from "../upload/stats";

const USER = "bench";
const PASSWORD = "mot-de-passe-bench";
const LARGE = 50_000;
const SMALL = 5_000;
const BATCH = 30;
const CONTENT = new TextEncoder().encode("contenu");
const MODIFIED = 1_760_000_000_000;

const server = started();
const client = createNextcloudClient({
  server: server.url,
  username: USER,
  authorization: `Basic ${Buffer.from(`${USER}:${PASSWORD}`).toString("base64")}`,
  fetch: createTrustingFetch(readFileSync(server.caFile, "utf8")),
});

/** The native commands a pass calls, over `count` new files of one tracked folder. */
function registre(count: number, destination: string): NativeInvoke {
  const files: AEnvoyer[] = Array.from({ length: count }, (_, i) => {
    const name = `photo ${String(i).padStart(6, "0")}.jpg`;
    return { chemin: `/home/bench/Photos/${name}`, relatif: name, dossier: "Photos", taille: CONTENT.length, modifie: MODIFIED };
  });
  let next = 0;
  let sent = 0;
  const vue = (): EtatBrut => ({
    // Off: the engine runs no pass of its own, only the timed one.
    reglages: { actif: false, destination },
    dossiers: [{ chemin: "/home/bench/Photos", nom: "Photos", present: true, envoyes: sent }],
    total_envoyes: sent,
    derniere_erreur: null,
    dernier_passage: 0,
    ecartes: [],
  });
  return (async (nom: string) => {
    switch (nom) {
      case "synchro_etat":
        return vue();
      case "synchro_prochains": {
        const batch = files.slice(next, next + BATCH);
        next += batch.length;
        return batch;
      }
      case "synchro_lire":
        return CONTENT.slice();
      case "synchro_marquer_envoye":
        sent += 1;
        return null;
      case "synchro_signaler_erreur":
        throw new Error("the pass failed");
      default:
        return null;
    }
  }) as NativeInvoke;
}

/** Milliseconds per file of one first pass of `count` files into a folder of its own. */
async function pass(count: number, run: number): Promise<number> {
  const invoke = registre(count, `/Passe-${count}-${run}`);
  const failures: string[] = [];
  const moteur = creerMoteurSynchro({
    cloud: createNextcloudCloudService(client),
    compte: `${USER}@bench`,
    invoke: async () => (async (nom: string, args?: Record<string, unknown>) => {
      if (nom === "synchro_signaler_erreur") failures.push(String(args?.["message"]));
      return invoke(nom, args);
    }) as NativeInvoke,
    memoire: { lire: () => `${USER}@bench`, ecrire: () => undefined },
  });
  await moteur.demarrer();
  const start = performance.now();
  await moteur.passage();
  const elapsed = performance.now() - start;
  moteur.arreterMoteur();
  const state = moteur.lire().etat;
  if (failures.length > 0 || state?.totalEnvoyes !== count) throw new Error(`pass of ${count}: ${failures.join("; ") || `${state?.totalEnvoyes} sent`}`);
  return elapsed / count;
}

await measure("sync-names", "<= 1.2", 5, 1, {
  ours: (run) => pass(LARGE, run),
  reference: (run) => pass(SMALL, run),
});
