// The backup end to end: the page's engine against the test cloud server, its native calls
// answered by the program's real dispatcher, walk, register and file reads (synchro_driver).
// Every case ends by comparing what the cloud holds with the local tree. Run by ctest
// (synchro.engine.e2e), which gives the driver's path; a plain vitest run skips it.
import { spawnSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createNextcloudCloudService, raisonNomRefuse, type NativeInvoke } from "@norvel/core";
import type { Id } from "@norvel/types";
import { startCloudPeer, type CloudPeer } from "../../../tests/servers/cloud/peer";
import { startJsonLinesDriver } from "../../../tests/servers/json-lines-driver";
import { lireEcarte, nomCloud, type EtatBrut } from "./lot";
import { creerMoteurSynchro, type MoteurSynchro } from "./moteur";

const DRIVER = process.env.NORVEL_SYNCHRO_DRIVER;
if (!DRIVER) console.info("natif.e2e : sauté sans NORVEL_SYNCHRO_DRIVER (ctest -R synchro.engine.e2e le lance)");

// As root, a file's mode keeps nobody out: the driver runs without the two capabilities that read
// past it, so that a file of mode 000 is as unreadable there as for its user.
const SANS_PASSE_DROITS = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"];
const prefixe = (): string[] => {
  if (process.getuid?.() !== 0) return [];
  return spawnSync(SANS_PASSE_DROITS[0]!, [...SANS_PASSE_DROITS.slice(1), "true"]).status === 0 ? SANS_PASSE_DROITS : [];
};

interface Driver {
  readonly invoke: NativeInvoke;
  /** The next folder dialog's answer. */
  pick(path: string): Promise<unknown>;
  stop(): Promise<void>;
}

/** The program's folders in `dir`: a second driver on the same folder is the program started again. */
async function startDriver(dir: string): Promise<Driver> {
  const driver = await startJsonLinesDriver([...prefixe(), DRIVER!, dir]);
  return { invoke: driver.invoke, pick: (path) => driver.send({ pick: path }), stop: driver.stop };
}

let peer: CloudPeer;
let root: string;
let users = 0;

beforeAll(async () => {
  peer = await startCloudPeer({ users: [{ id: "anne", password: "pa" }] });
  root = mkdtempSync(join(tmpdir(), "synchro-e2e-"));
});
afterAll(async () => {
  await peer?.close();
  // A file left at mode 000 by a failed case must not stop the clean-up.
  if (root) spawnSync("chmod", ["-R", "u+rwX", root]);
  if (root) rmSync(root, { recursive: true, force: true });
});

/** One account, one program: its own cloud user, its own data folders, its tracked folders under `local`. */
async function programme() {
  users += 1;
  const user = `u${users}`;
  peer.server.addUser({ id: user, password: "pw" });
  const cloud = createNextcloudCloudService(peer.client(user, { password: "pw" }));
  const base = join(root, user);
  const local = join(base, "local");
  mkdirSync(local, { recursive: true });
  let driver = await startDriver(join(base, "programme"));
  // The engine starts a pass of its own whenever it reads that the backup is on: told it is off,
  // it runs a pass only when the case asks for one, and the register, which is on, hands files.
  const invoke = (async (nom: string, args?: Record<string, unknown>) => {
    const answer = await driver.invoke(nom, args);
    if (answer !== null && typeof answer === "object" && "reglages" in answer) {
      const vue = answer as EtatBrut;
      return { ...vue, reglages: { ...vue.reglages, actif: false } };
    }
    return answer;
  }) as NativeInvoke;
  const memoire = { lire: () => `${user}@srv`, ecrire: () => undefined };
  const moteurs: MoteurSynchro[] = [];
  const p = {
    user,
    cloud,
    local,
    get driver() {
      return driver;
    },
    moteur: null as MoteurSynchro | null,
    async demarrer() {
      const moteur = creerMoteurSynchro({ cloud, compte: `${user}@srv`, invoke: async () => invoke, memoire, intervalleMs: 3_600_000 });
      moteurs.push(moteur);
      await moteur.demarrer();
      p.moteur = moteur;
      return moteur;
    },
    async suivre(dossier: string) {
      await driver.pick(dossier);
      return driver.invoke("synchro_ajouter_dossier");
    },
    async activer() {
      await driver.invoke("synchro_reglages", { reglages: { actif: true } });
    },
    async passe() {
      await p.moteur!.passage();
    },
    /** The program quits and starts again on the same folders: a new engine, a new walk. */
    async redemarrer() {
      p.moteur?.arreterMoteur();
      await driver.stop();
      driver = await startDriver(join(base, "programme"));
      return p.demarrer();
    },
    async etat() {
      return (await driver.invoke("synchro_etat")) as EtatBrut;
    },
    async fin() {
      for (const m of moteurs) m.arreterMoteur();
      await driver.stop();
    },
  };
  return p;
}

type Programme = Awaited<ReturnType<typeof programme>>;

function ecrire(path: string, content: string | Buffer, secondes?: number) {
  mkdirSync(join(path, ".."), { recursive: true });
  writeFileSync(path, content);
  if (secondes !== undefined) utimesSync(path, secondes, secondes);
}

const arbre = (dir: string): string[] =>
  readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? arbre(join(dir, e.name)) : [join(dir, e.name)]));

/** Every file below a cloud folder: its path below it, as the cloud names it, and its bytes. */
async function surLeCloud(p: Programme, chemin: string): Promise<Map<string, string>> {
  const found = new Map<string, string>();
  const parcourir = async (parentId: Id | null, prefix: string, reste: string[]): Promise<void> => {
    let cursor: string | null = null;
    do {
      const listing = await p.cloud.list({ parentId, limit: 500, ...(cursor === null ? {} : { cursor }) });
      if (!listing.ok) throw new Error(listing.error.message);
      for (const node of listing.value.items) {
        if (reste.length > 0) {
          if (node.kind === "folder" && node.name === reste[0]) await parcourir(node.id, "", reste.slice(1));
          continue;
        }
        const path = prefix === "" ? node.name : `${prefix}/${node.name}`;
        if (node.kind === "folder") await parcourir(node.id, path, []);
        else found.set(path, Buffer.from(peer.server.read(p.user, `${chemin}/${path}`) ?? []).toString());
      }
      cursor = listing.value.nextCursor;
    } while (cursor !== null);
  };
  await parcourir(null, "", chemin.split("/").filter((s) => s !== ""));
  return found;
}

/**
 * What the cloud must hold for a tracked folder: each of its files but those `refuses`, under its
 * path as the cloud keeps names. Two local files folding to one cloud name are one name here:
 * both their contents must be in that folder, one of them under a numbered name.
 */
function attendu(dossier: string, refuses: readonly string[]) {
  const exact = new Map<string, string>();
  const parDossier = new Map<string, string[]>();
  for (const file of arbre(dossier)) {
    const rel = relative(dossier, file);
    if (refuses.includes(rel)) continue;
    const parts = rel.split("/").map(nomCloud);
    const folder = parts.slice(0, -1).join("/");
    exact.set(parts.join("/"), readFileSync(file, "utf8"));
    parDossier.set(folder, [...(parDossier.get(folder) ?? []), readFileSync(file, "utf8")]);
  }
  return { exact, parDossier };
}

/** The cloud holds the tracked folder's files, each once, and nothing else. */
async function verifier(p: Programme, dossier: string, refuses: readonly string[] = [], nom = dossier.split("/").at(-1)!) {
  const cloud = await surLeCloud(p, `/NorvelSuite/${nomCloud(nom)}`);
  const { exact, parDossier } = attendu(dossier, refuses);
  const cloudParDossier = new Map<string, string[]>();
  for (const [path, content] of cloud) {
    const folder = path.split("/").slice(0, -1).join("/");
    cloudParDossier.set(folder, [...(cloudParDossier.get(folder) ?? []), content]);
  }
  const trie = (m: Map<string, string[]>) =>
    new Map([...m].map(([k, v]): [string, string[]] => [k, [...v].sort()]).sort(([a], [b]) => a.localeCompare(b)));
  expect(trie(cloudParDossier)).toEqual(trie(parDossier));
  // A name no other local file folds into is on the cloud under that very name.
  const plis = new Map<string, number>();
  for (const file of arbre(dossier)) {
    const key = relative(dossier, file).split("/").map(nomCloud).join("/");
    plis.set(key, (plis.get(key) ?? 0) + 1);
  }
  for (const [path, content] of exact) if (plis.get(path) === 1) expect(cloud.get(path), path).toBe(content);
}

/** The register's set-aside entries of the tracked folder, with their reasons. */
async function ecartes(p: Programme, dossier: string) {
  return (await p.etat()).ecartes
    .map(lireEcarte)
    .filter((e) => e.chemin.startsWith(`${dossier}/`))
    .map((e) => ({ rel: relative(dossier, e.chemin), raison: e.raison }))
    .sort((a, b) => a.rel.localeCompare(b.rel));
}

const long = (i: number) => `${String(i).padStart(2, "0")}${"n".repeat(249)}.txt`;  // 255 bytes, as Linux allows

interface Cas {
  readonly nom: string;
  readonly run: (p: Programme) => Promise<void>;
}

const cas: Cas[] = [
  {
    nom: "60 names too long for the cloud among 40 files and a second tracked folder, then a restart",
    async run(p) {
      const a = join(p.local, "Archives");
      const b = join(p.local, "Photos");
      for (let i = 0; i < 60; i += 1) ecrire(join(a, long(i)), `long ${i}`);
      for (let i = 0; i < 40; i += 1) ecrire(join(a, `f${String(i).padStart(2, "0")}.txt`), `fichier ${i}`);
      for (let i = 0; i < 5; i += 1) ecrire(join(b, `p${i}.jpg`), `photo ${i}`);
      await p.suivre(a);
      await p.suivre(b);
      await p.activer();
      await p.demarrer();
      await p.passe();
      const refuses = Array.from({ length: 60 }, (_, i) => long(i));
      await verifier(p, a, refuses);
      await verifier(p, b);
      // One rule: the register sets aside exactly what the cloud client refuses, with its sentence.
      expect(await ecartes(p, a)).toEqual(refuses.map((rel) => ({ rel, raison: raisonNomRefuse(rel) })).sort((x, y) => x.rel.localeCompare(y.rel)));
      expect((await p.etat()).total_envoyes).toBe(45);
      // Started again, nothing is sent twice and nothing refused comes back.
      const puts = peer.server.requests.filter((r) => r.method === "PUT").length;
      ecrire(join(b, "p5.jpg"), "photo 5");
      await p.redemarrer();
      await p.passe();
      expect(peer.server.requests.filter((r) => r.method === "PUT").length).toBe(puts + 1);
      await verifier(p, a, refuses);
      await verifier(p, b);
    },
  },
  {
    nom: "the same 60 names spread one per sub-folder",
    async run(p) {
      const a = join(p.local, "Chantiers");
      const b = join(p.local, "Factures");
      for (let i = 0; i < 60; i += 1) ecrire(join(a, `s${String(i).padStart(2, "0")}`, long(i)), `long ${i}`);
      for (let i = 0; i < 40; i += 1) ecrire(join(a, `s${String(i % 7).padStart(2, "0")}`, `f${i}.txt`), `fichier ${i}`);
      for (let i = 0; i < 5; i += 1) ecrire(join(b, `b${i}.pdf`), `facture ${i}`);
      await p.suivre(a);
      await p.suivre(b);
      await p.activer();
      await p.demarrer();
      await p.passe();
      const refuses = Array.from({ length: 60 }, (_, i) => `s${String(i).padStart(2, "0")}/${long(i)}`);
      await verifier(p, a, refuses);
      await verifier(p, b);
      expect((await ecartes(p, a)).length).toBe(60);
    },
  },
  {
    nom: "a BEL in a file's and a folder's name, a .filepart file",
    async run(p) {
      const a = join(p.local, "Divers");
      ecrire(join(a, "son\u0007.txt"), "bip");
      ecrire(join(a, "film.filepart"), "partiel");
      ecrire(join(a, "cloche\u0007/dedans.txt"), "dedans");
      ecrire(join(a, "bien.txt"), "bien");
      await p.suivre(a);
      await p.activer();
      await p.demarrer();
      await p.passe();
      await verifier(p, a, ["son\u0007.txt", "film.filepart", "cloche\u0007/dedans.txt"]);
      // The folder goes aside whole, under its own name's reason.
      expect(await ecartes(p, a)).toEqual(
        ["cloche\u0007", "film.filepart", "son\u0007.txt"].map((rel) => ({ rel, raison: raisonNomRefuse(rel) })).sort((x, y) => x.rel.localeCompare(y.rel)),
      );
    },
  },
  {
    nom: "composed and decomposed, trailing-space pairs of one size and second, and two folders that fold alike",
    async run(p) {
      const a = join(p.local, "Paires");
      const t = 1_700_000_000;
      ecrire(join(a, "caf\u00e9.txt"), "composé", t);
      ecrire(join(a, "cafe\u0301.txt"), "décompo", t);
      ecrire(join(a, "espace.txt"), "sans espace", t);
      ecrire(join(a, "espace.txt "), "avec espace", t);
      ecrire(join(a, "\u00c9t\u00e9/a.txt"), "été composé", t);
      ecrire(join(a, "E\u0301te\u0301/a.txt"), "été décompo", t);
      ecrire(join(a, "seul.txt"), "seul", t);
      await p.suivre(a);
      await p.activer();
      await p.demarrer();
      await p.passe();
      expect((await p.etat()).total_envoyes).toBe(7);
      await verifier(p, a);
    },
  },
  {
    nom: "a file of mode 000, then chmod 644",
    async run(p) {
      const a = join(p.local, "Prives");
      const secret = join(a, "secret.txt");
      ecrire(secret, "secret");
      ecrire(join(a, "public.txt"), "public");
      chmodSync(secret, 0o000);
      // Read as the driver reads it: with the same capabilities.
      const lecture = [...prefixe(), "cat", secret];
      const lisible = spawnSync(lecture[0]!, lecture.slice(1), { stdio: "ignore" }).status === 0;
      if (lisible) {
        chmodSync(secret, 0o644);
        console.log("SKIP: a file of mode 000 is readable here (root, and its capabilities could not be dropped): the unreadable file's case did not run");
        return;
      }
      await p.suivre(a);
      await p.activer();
      await p.demarrer();
      await p.passe();
      await verifier(p, a, ["secret.txt"]);
      expect((await ecartes(p, a)).map((e) => e.rel)).toEqual(["secret.txt"]);
      expect((await ecartes(p, a))[0]!.raison).toMatch(/^il n’a pas pu être lu sur cet ordinateur \(/);
      // Its size and time stay as they were: the change of its status lets it back.
      chmodSync(secret, 0o644);
      await p.passe();
      await verifier(p, a);
      expect(await ecartes(p, a)).toEqual([]);
    },
  },
  {
    nom: "the destination folder deleted on the server between two passes",
    async run(p) {
      const a = join(p.local, "Documents");
      for (const name of ["a.txt", "b.txt", "Factures/c.txt"]) ecrire(join(a, name), name);
      await p.suivre(a);
      await p.activer();
      await p.demarrer();
      await p.passe();
      await verifier(p, a);
      peer.server.trash(p.user, "/NorvelSuite/Documents");
      ecrire(join(a, "d.txt"), "d.txt");
      await p.passe();
      await verifier(p, a);
      expect(p.moteur!.lire().recrees).toEqual([a]);
      expect((await p.etat()).total_envoyes).toBe(4);
      // A sub-folder gone, found again by an engine that starts with no folder in memory.
      peer.server.trash(p.user, "/NorvelSuite/Documents/Factures");
      ecrire(join(a, "Factures/e.txt"), "e.txt");
      await p.redemarrer();
      await p.passe();
      await verifier(p, a);
    },
  },
  {
    nom: "synchro_marquer_envoye outside a tracked folder",
    async run(p) {
      const a = join(p.local, "Suivi");
      const ailleurs = join(p.local, "Ailleurs");
      ecrire(join(a, "x.txt"), "x");
      ecrire(join(ailleurs, "y.txt"), "y");
      await p.suivre(a);
      await p.activer();
      for (const chemin of ["/etc/passwd", join(ailleurs, "y.txt"), `${a}/../Ailleurs/y.txt`]) {
        await expect(p.driver.invoke("synchro_marquer_envoye", { chemin, taille: 1, modifie: 1 })).rejects.toBe("Ce fichier n’est dans aucun dossier synchronisé.");
      }
      // Nothing entered the register: the tracked file still goes.
      expect((await p.etat()).total_envoyes).toBe(0);
      await p.demarrer();
      await p.passe();
      await verifier(p, a);
      expect((await p.etat()).total_envoyes).toBe(1);
    },
  },
  {
    nom: "two folders of one name",
    async run(p) {
      const premier = join(p.local, "un", "vacances");
      const second = join(p.local, "deux", "Vacances");
      ecrire(join(premier, "plage.jpg"), "plage de l’un");
      ecrire(join(second, "plage.jpg"), "plage de l’autre");
      await p.suivre(premier);
      await expect(p.suivre(second)).rejects.toMatch(/^Un dossier nommé « vacances » est déjà synchronisé/);
      // A register an earlier version wrote with both: the second waits, said, and mixes nothing in.
      await p.driver.stop();
      const fichier = join(root, p.user, "programme", "data", "synchro-dossiers.json");
      const registre = JSON.parse(readFileSync(fichier, "utf8")) as { dossiers: { chemin: string; nom: string }[] };
      registre.dossiers.push({ chemin: second, nom: "Vacances" });
      writeFileSync(fichier, JSON.stringify(registre));
      await p.redemarrer();
      await p.activer();
      await p.passe();
      await verifier(p, premier);
      const raison = (await p.etat()).ecartes.map(lireEcarte).find((e) => e.chemin === second)?.raison;
      expect(raison).toBe(
        "Un autre dossier synchronisé s’appelle « vacances » : leurs fichiers arriveraient dans le même dossier de NorvelCloud. Renommez l’un des deux dossiers pour synchroniser celui-ci.",
      );
      expect((await p.etat()).total_envoyes).toBe(1);
    },
  },
];

describe.skipIf(!DRIVER)("the backup through the real walk and register", { timeout: 120_000 }, () => {
  it.each(cas)("$nom", async ({ run }) => {
    const p = await programme();
    try {
      await run(p);
      expect((await p.etat()).derniere_erreur).toBeNull();
    } finally {
      await p.fin();
    }
  });
});
