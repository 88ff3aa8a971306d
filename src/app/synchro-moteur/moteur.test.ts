// The engine against the test cloud server, with a register that answers the synchro_ commands
// as the native side does (files really read from disk through read_file_chunk).
import { mkdtempSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createNextcloudCloudService, type CloudService, type NativeInvoke } from "@norvel/core";
import { startCloudPeer, type CloudPeer } from "../../../tests/servers/cloud/peer";
import { assurerDossier, segmentsDestination, type AEnvoyer, type EtatBrut } from "./lot";
import { creerMoteurSynchro, type MemoireCompte, type MoteurSynchro } from "./moteur";

let peer: CloudPeer;
let root: string;
let run = 0;

beforeAll(async () => {
  peer = await startCloudPeer({ users: [{ id: "anne", password: "pa" }, { id: "lea", password: "pl" }] });
});
afterAll(async () => {
  await peer.close();
});
beforeEach(() => {
  run += 1;
  root = mkdtempSync(join(tmpdir(), "synchro-"));
  return () => rmSync(root, { recursive: true, force: true });
});

/** The register as the shell keeps it, with the commands the engine calls. */
function registre(dossiers: string[], destination = `/NorvelSuite${run}`) {
  const envoyes = new Map<string, string>();
  const calls: { nom: string; args?: Record<string, unknown> }[] = [];
  const st = { actif: false, erreur: null as string | null, passage: 0 };
  const walk = (dir: string): string[] =>
    readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? walk(join(dir, e.name)) : [join(dir, e.name)]));
  const prochains = (): AEnvoyer[] =>
    dossiers.flatMap((d) =>
      walk(d)
        .map((chemin) => ({ chemin, relatif: relative(d, chemin), dossier: d.split("/").at(-1)!, taille: statSync(chemin).size, modifie: Math.floor(statSync(chemin).mtimeMs) }))
        .filter((f) => envoyes.get(f.chemin) !== `${f.taille}:${f.modifie}`),
    );
  const vue = (): EtatBrut => ({
    reglages: { actif: st.actif, destination },
    dossiers: dossiers.map((d) => ({ chemin: d, nom: d.split("/").at(-1)!, present: true, envoyes: [...envoyes.keys()].filter((k) => k.startsWith(d)).length })),
    total_envoyes: envoyes.size,
    derniere_erreur: st.erreur,
    dernier_passage: st.passage,
    ecartes: [],
  });
  const invoke = (async (nom: string, args?: Record<string, unknown>) => {
    calls.push({ nom, ...(args ? { args } : {}) });
    switch (nom) {
      case "synchro_etat":
        return vue();
      case "synchro_reglages":
        st.actif = (args!.reglages as { actif: boolean }).actif;
        if (st.actif) st.erreur = null;
        return vue();
      case "synchro_prochains":
        return prochains();
      case "synchro_marquer_envoye":
        envoyes.set(args!.chemin as string, `${args!.taille}:${args!.modifie}`);
        st.erreur = null;
        st.passage = Date.now();
        return vue();
      case "synchro_signaler_erreur":
        st.erreur = args!.message as string;
        return vue();
      case "synchro_oublier":
        envoyes.clear();
        st.erreur = null;
        return vue();
      case "read_file_chunk": {
        const data = readFileSync(args!.path as string);
        const offset = args!.offset as number;
        return data.subarray(offset, offset + (args!.length as number));
      }
      default:
        throw new Error(`commande inconnue ${nom}`);
    }
  }) as NativeInvoke;
  return { invoke, calls, envoyes, st, destination };
}

function memoire(initial: string | null = null): MemoireCompte & { valeur: string | null } {
  const m = { valeur: initial, lire: () => m.valeur, ecrire: (c: string) => void (m.valeur = c) };
  return m;
}

function cloud(user = "anne"): CloudService {
  return createNextcloudCloudService(peer.client(user));
}

function ecrire(path: string, content: string) {
  mkdirSync(join(path, ".."), { recursive: true });
  writeFileSync(path, content);
}

async function attendre(moteur: MoteurSynchro, done: () => boolean) {
  await vi.waitFor(() => expect(done()).toBe(true), { timeout: 15_000 });
  await vi.waitFor(() => expect(moteur.lire().avancement.enCours).toBe(false), { timeout: 15_000 });
}

const texte = (user: string, path: string) => {
  const bytes = peer.server.read(user, path);
  return bytes ? Buffer.from(bytes).toString() : undefined;
};

describe("segments and folders", () => {
  it("takes the destination, the folder name and the relative folders, never the file name", () => {
    expect(segmentsDestination("/NorvelSuite", "Documents", "Factures/2026/janvier.pdf")).toEqual(["NorvelSuite", "Documents", "Factures", "2026"]);
    expect(segmentsDestination("//A//", "D", "f.txt")).toEqual(["A", "D"]);
  });

  it("reuses a folder that exists, creates the others once and takes them from the cache next time", async () => {
    peer.server.seed("anne", `/Existant${run}`, { folder: true });
    const service = cloud();
    const cache = new Map<string, string>();
    const mark = peer.server.requests.length;
    const id = await assurerDossier(service, [`Existant${run}`, "Neuf"], cache);
    expect(peer.server.find("anne", `/Existant${run}/Neuf`)?.kind).toBe("folder");
    expect(peer.server.requests.slice(mark).filter((r) => r.method === "MKCOL")).toHaveLength(1);
    const again = peer.server.requests.length;
    expect(await assurerDossier(service, [`Existant${run}`, "Neuf"], cache)).toBe(id);
    expect(peer.server.requests.length).toBe(again);
  });

  it("finds an existing folder past the first page of a large parent instead of failing to create it", async () => {
    const parent = `/Grand${run}`;
    // Folders come first in a listing: only a parent with more than a page of folders hides one.
    for (let i = 0; i < 510; i += 1) peer.server.seed("anne", `${parent}/d${String(i).padStart(3, "0")}`, { folder: true });
    peer.server.seed("anne", `${parent}/zz-Documents`, { folder: true });
    const mark = peer.server.requests.length;
    const id = await assurerDossier(cloud(), [`Grand${run}`, "zz-Documents"], new Map());
    expect(id).toBe(String(peer.server.find("anne", `${parent}/zz-Documents`)?.id));
    expect(peer.server.requests.slice(mark).filter((r) => r.method === "MKCOL")).toHaveLength(0);
  });

  it("says which folder could not be made", async () => {
    peer.server.failNext({ method: "MKCOL", status: 507 });
    await expect(assurerDossier(cloud(), [`Refus${run}`], new Map())).rejects.toThrow(/^Impossible de créer le dossier « Refus\d+ » sur votre espace : /);
  });
});

describe("passes", () => {
  it("sends a tracked tree on switching on, then only a changed file, next to the old copy", async () => {
    const docs = join(root, "Documents");
    ecrire(join(docs, "Factures/2026/janvier.pdf"), "janvier");
    ecrire(join(docs, "note.txt"), "note");
    const reg = registre([docs]);
    const moteur = creerMoteurSynchro({ cloud: cloud(), compte: "anne@srv", invoke: async () => reg.invoke, memoire: memoire("anne@srv"), intervalleMs: 60_000 });
    await moteur.demarrer();
    expect(reg.calls.some((c) => c.nom === "synchro_prochains")).toBe(false);
    await moteur.activer(true);
    await attendre(moteur, () => reg.envoyes.size === 2);
    expect(texte("anne", `${reg.destination}/Documents/Factures/2026/janvier.pdf`)).toBe("janvier");
    expect(texte("anne", `${reg.destination}/Documents/note.txt`)).toBe("note");
    expect(moteur.cache.has(`${reg.destination}/Documents/Factures/2026`)).toBe(true);

    writeFileSync(join(docs, "note.txt"), "note modifiée");
    const mark = peer.server.requests.length;
    await moteur.passage();
    expect(texte("anne", `${reg.destination}/Documents/note (2).txt`)).toBe("note modifiée");
    // The destination folders come from the cache: no folder is looked for again.
    expect(peer.server.requests.slice(mark).filter((r) => r.method === "MKCOL")).toHaveLength(0);
    expect(moteur.lire().etat?.totalEnvoyes).toBe(2);
    moteur.arreterMoteur();
  });

  it("lists a destination folder once per batch, not once per file", async () => {
    const dir = join(root, "Photos");
    for (let i = 0; i < 6; i += 1) ecrire(join(dir, `p${i}.txt`), `photo ${i}`);
    const reg = registre([dir]);
    const moteur = creerMoteurSynchro({ cloud: cloud(), compte: "anne@srv", invoke: async () => reg.invoke, memoire: memoire("anne@srv"), intervalleMs: 60_000 });
    await moteur.demarrer();
    const mark = peer.server.requests.length;
    await moteur.activer(true);
    await attendre(moteur, () => reg.envoyes.size === 6);
    const folder = `/remote.php/dav/files/anne${reg.destination}/Photos`;
    const listings = peer.server.requests
      .slice(mark)
      .filter((r) => r.method === "PROPFIND" && r.headers.depth === "1" && decodeURIComponent(r.path).replace(/\/$/, "") === folder);
    expect(listings).toHaveLength(1);
    expect(peer.server.find("anne", `${reg.destination}/Photos/p5.txt`)?.kind).toBe("file");
    moteur.arreterMoteur();
  });

  it("records the first two files when the third fails, names it, and sends the rest next time", async () => {
    const dir = join(root, "Lot");
    for (const name of ["a.txt", "b.txt", "c.txt", "d.txt"]) ecrire(join(dir, name), name);
    const reg = registre([dir]);
    const moteur = creerMoteurSynchro({ cloud: cloud(), compte: "anne@srv", invoke: async () => reg.invoke, memoire: memoire("anne@srv") });
    await moteur.demarrer();
    // Fail the third PUT: the two first files are sent first.
    let puts = 0;
    const service = createNextcloudCloudService(
      peer.client("anne", {
        beforeRequest: (_url, init) => {
          if (init.method === "PUT" && ++puts === 3) peer.server.failNext({ method: "PUT", status: 500 });
        },
      }),
    );
    const moteur2 = creerMoteurSynchro({ cloud: service, compte: "anne@srv", invoke: async () => reg.invoke, memoire: memoire("anne@srv") });
    await moteur2.demarrer();
    await moteur2.passage();
    expect([...reg.envoyes.keys()].map((k) => k.split("/").at(-1))).toEqual(["a.txt", "b.txt"]);
    expect(reg.st.erreur).toMatch(/^« c\.txt » n’a pas pu être envoyé : /);
    expect(moteur2.lire().etat?.derniereErreur).toBe(reg.st.erreur);
    await moteur2.passage();
    expect(reg.envoyes.size).toBe(4);
    expect(moteur2.lire().etat?.derniereErreur).toBeNull();
    moteur.arreterMoteur();
    moteur2.arreterMoteur();
  });

  it("stops before the next file when asked, the current one finished and recorded", async () => {
    const dir = join(root, "Stop");
    for (const name of ["1.txt", "2.txt", "3.txt"]) ecrire(join(dir, name), name);
    const reg = registre([dir]);
    const invoke = (async (nom: string, args?: Record<string, unknown>) => {
      const answer = await reg.invoke(nom, args);
      if (nom === "synchro_marquer_envoye") moteur.arreter();
      return answer;
    }) as NativeInvoke;
    const moteur = creerMoteurSynchro({ cloud: cloud(), compte: "anne@srv", invoke: async () => invoke, memoire: memoire("anne@srv") });
    await moteur.demarrer();
    await moteur.passage();
    expect(reg.envoyes.size).toBe(1);
    expect(reg.st.erreur).toBeNull();
    expect(moteur.lire().avancement.enCours).toBe(false);
    moteur.arreterMoteur();
  });

  it("skips a name the cloud refuses instead of stopping every later pass at it", async () => {
    const dir = join(root, "Noms");
    ecrire(join(dir, "rapport: final?.txt"), "x");
    ecrire(join(dir, "zz.txt"), "z");
    const reg = registre([dir]);
    const moteur = creerMoteurSynchro({ cloud: cloud(), compte: "anne@srv", invoke: async () => reg.invoke, memoire: memoire("anne@srv") });
    await moteur.demarrer();
    await moteur.passage();
    expect(reg.st.erreur).toBeNull();
    expect(texte("anne", `${reg.destination}/Noms/zz.txt`)).toBe("z");
    expect(reg.calls.filter((c) => c.nom === "synchro_marquer_envoye")).toHaveLength(1);
    expect(moteur.lire().refuses).toEqual([join(dir, "rapport: final?.txt")]);
    moteur.arreterMoteur();
  });

  it("runs one pass at a time", async () => {
    const dir = join(root, "Un");
    ecrire(join(dir, "seul.txt"), "1");
    const reg = registre([dir]);
    const moteur = creerMoteurSynchro({ cloud: cloud(), compte: "anne@srv", invoke: async () => reg.invoke, memoire: memoire("anne@srv") });
    await moteur.demarrer();
    await Promise.all([moteur.passage(), moteur.passage()]);
    // One pass: its batch, then the empty answer that ends the walk.
    expect(reg.calls.filter((c) => c.nom === "synchro_prochains")).toHaveLength(2);
    expect(peer.server.find("anne", `${reg.destination}/Un/seul (2).txt`)).toBeUndefined();
    moteur.arreterMoteur();
  });
});

describe("accounts", () => {
  it("turns synchronisation off and forgets the register when another account signs in, before any pass", async () => {
    const dir = join(root, "Perso");
    ecrire(join(dir, "secret.txt"), "à Anne");
    const reg = registre([dir]);
    const m = memoire();
    const anne = creerMoteurSynchro({ cloud: cloud("anne"), compte: "anne@srv", invoke: async () => reg.invoke, memoire: m });
    await anne.demarrer();
    await anne.activer(true);
    await attendre(anne, () => reg.envoyes.size === 1);
    anne.arreterMoteur();
    expect(anne.lire().compteChange).toBe(false);

    reg.calls.length = 0;
    const lea = creerMoteurSynchro({ cloud: cloud("lea"), compte: "lea@srv", invoke: async () => reg.invoke, memoire: m });
    await lea.demarrer();
    expect(reg.calls.map((c) => c.nom).slice(0, 2)).toEqual(["synchro_reglages", "synchro_oublier"]);
    expect(reg.calls[0]!.args).toEqual({ reglages: { actif: false } });
    expect(reg.calls.some((c) => c.nom === "synchro_prochains")).toBe(false);
    expect(lea.lire().compteChange).toBe(true);
    expect(lea.lire().etat?.reglages.actif).toBe(false);
    expect(reg.envoyes.size).toBe(0);
    expect(m.valeur).toBe("lea@srv");
    expect(peer.server.find("lea", `${reg.destination}/Perso/secret.txt`)).toBeUndefined();
    lea.arreterMoteur();
  });
});
