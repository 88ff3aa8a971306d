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
  /** Files set aside, with the fingerprint they had and the reason: kept out until they change. */
  const ecartes = new Map<string, { empreinte: string; raison: string }>();
  const calls: { nom: string; args?: Record<string, unknown> }[] = [];
  const st = { actif: false, erreur: null as string | null, passage: 0 };
  const walk = (dir: string): string[] =>
    readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? walk(join(dir, e.name)) : [join(dir, e.name)]));
  const prochains = (): AEnvoyer[] => aEnvoyer().slice(0, 30); // batches as large as the native walk's
  const aEnvoyer = (): AEnvoyer[] =>
    dossiers.flatMap((d) =>
      walk(d)
        .map((chemin) => ({ chemin, relatif: relative(d, chemin), dossier: d.split("/").at(-1)!, taille: statSync(chemin).size, modifie: Math.floor(statSync(chemin).mtimeMs) }))
        .filter((f) => envoyes.get(f.chemin) !== `${f.taille}:${f.modifie}`)
        .filter((f) => {
          const aside = ecartes.get(f.chemin);
          if (aside && aside.empreinte !== `${f.taille}:${f.modifie}`) ecartes.delete(f.chemin);
          return ecartes.get(f.chemin) === undefined;
        }),
    );
  const vue = (): EtatBrut => ({
    reglages: { actif: st.actif, destination },
    dossiers: dossiers.map((d) => ({ chemin: d, nom: d.split("/").at(-1)!, present: true, envoyes: [...envoyes.keys()].filter((k) => k.startsWith(d)).length })),
    total_envoyes: envoyes.size,
    derniere_erreur: st.erreur,
    dernier_passage: st.passage,
    ecartes: [...ecartes].map(([chemin, { raison }]) => `${chemin} — ${raison}`),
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
      case "synchro_restants":
        return aEnvoyer().length;
      case "synchro_marquer_envoye":
        envoyes.set(args!.chemin as string, `${args!.taille}:${args!.modifie}`);
        st.erreur = null;
        st.passage = Date.now();
        return vue();
      case "synchro_signaler_erreur":
        st.erreur = args!.message as string;
        return vue();
      case "synchro_ecarter":
        ecartes.set(args!.chemin as string, { empreinte: `${args!.taille}:${args!.modifie}`, raison: args!.raison as string });
        return null;
      case "synchro_reprendre":
        ecartes.delete(args!.chemin as string);
        return null;
      case "synchro_empreinte": {
        try {
          const st = statSync(args!.chemin as string);
          return { taille: st.size, modifie: Math.floor(st.mtimeMs) };
        } catch {
          return null;
        }
      }
      case "synchro_renvoyer": {
        const below = [...envoyes.keys()].filter((k) => k.startsWith(`${args!.chemin as string}/`));
        for (const k of below) envoyes.delete(k);
        return below.length;
      }
      case "synchro_oublier":
        ecartes.clear();
        envoyes.clear();
        st.erreur = null;
        return vue();
      case "synchro_lire": {
        // Read, then looked at: as the native side checks a small file read whole.
        const data = readFileSync(args!.chemin as string);
        try {
          const st = statSync(args!.chemin as string);
          return st.size === args!.taille && Math.floor(st.mtimeMs) === args!.modifie ? data : null;
        } catch {
          return null;
        }
      }
      case "read_file_chunk": {
        let data: Buffer;
        try {
          data = readFileSync(args!.path as string);
        } catch (reason) {
          // As the native side words it.
          const code = (reason as NodeJS.ErrnoException).code;
          throw new Error(code === "ENOENT" ? "Fichier introuvable : No such file or directory" : `Lecture impossible : ${code}`, { cause: reason });
        }
        const offset = args!.offset as number;
        return data.subarray(offset, offset + (args!.length as number));
      }
      default:
        throw new Error(`commande inconnue ${nom}`);
    }
  }) as NativeInvoke;
  return { invoke, calls, envoyes, ecartes, st, destination };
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
    expect(moteur2.lire().dossierEnErreur).toBe("Lot");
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

  it("finishes and records the file it was reading when asked to stop, and sends no other", async () => {
    const dir = join(root, "StopLu");
    for (const name of ["1.txt", "2.txt", "3.txt"]) ecrire(join(dir, name), name);
    const reg = registre([dir]);
    const invoke = (async (nom: string, args?: Record<string, unknown>) => {
      if (nom === "synchro_lire") moteur.arreter();
      return reg.invoke(nom, args);
    }) as NativeInvoke;
    const moteur = creerMoteurSynchro({ cloud: cloud(), compte: "anne@srv", invoke: async () => invoke, memoire: memoire("anne@srv") });
    await moteur.demarrer();
    await moteur.passage();
    expect([...reg.envoyes.keys()].map((k) => k.split("/").at(-1))).toEqual(["1.txt"]);
    expect(peer.server.find("anne", `${reg.destination}/StopLu/2.txt`)).toBeUndefined();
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

  it("counts what the whole pass has left, not the batch", async () => {
    const dir = join(root, "Beaucoup");
    for (let i = 0; i < 70; i += 1) ecrire(join(dir, `f${String(i).padStart(2, "0")}.txt`), `f${i}`);
    const reg = registre([dir]);
    const seen: number[] = [];
    const moteur = engine(reg);
    const unsubscribe = moteur.abonner(() => seen.push(moteur.lire().avancement.restants));
    await moteur.demarrer();
    await moteur.passage();
    unsubscribe();
    expect(reg.envoyes.size).toBe(70);
    expect(Math.max(...seen)).toBe(70);
    expect(seen).toContain(40);
    expect(reg.calls.filter((c) => c.nom === "synchro_restants")).toHaveLength(1);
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

function engine(reg: ReturnType<typeof registre>, service: CloudService = cloud(), compte = "anne@srv", m: MemoireCompte = memoire(compte)) {
  return creerMoteurSynchro({ cloud: service, compte, invoke: async () => reg.invoke, memoire: m, intervalleMs: 60_000 });
}

const marques = (reg: ReturnType<typeof registre>) => [...reg.envoyes.keys()].map((k) => k.split("/").at(-1)).sort();

describe("files that keep failing", () => {
  // A refusal that would come again for that very file sets it aside and the pass goes on; a
  // failure that passes stops the pass there, as before.
  const cases = [
    { status: 400, aside: /\(400/ },
    { status: 403, aside: /\(403\)/ },
    { status: 415, aside: /\(415/ },
    { status: 507, aside: /^il ne tient pas dans la place qui reste/ },
    { status: 503, aside: null },
  ];
  it.each(cases)("answers a $status on one file between two good ones", async ({ status, aside }) => {
    const dir = join(root, "Refus");
    for (const name of ["a.txt", "b.txt", "c.txt"]) ecrire(join(dir, name), name);
    const reg = registre([dir]);
    const moteur = engine(reg);
    await moteur.demarrer();
    peer.server.failNext({ method: "PUT", path: /\/b\.txt$/, status });
    await moteur.passage();
    const b = join(dir, "b.txt");
    if (aside === null) {
      expect(marques(reg)).toEqual(["a.txt"]);
      expect(reg.st.erreur).toBe("« b.txt » n’a pas pu être envoyé : Le serveur NorvelCloud est momentanément indisponible.");
      expect(reg.ecartes.size).toBe(0);
      moteur.arreterMoteur();
      return;
    }
    expect(marques(reg)).toEqual(["a.txt", "c.txt"]);
    expect(texte("anne", `${reg.destination}/Refus/c.txt`)).toBe("c.txt");
    expect(reg.st.erreur).toBeNull();
    expect(reg.ecartes.get(b)?.raison).toMatch(aside);
    expect(moteur.lire().etat?.ecartes).toEqual([`${b} — ${reg.ecartes.get(b)!.raison}`]);

    // Not tried again while it stays as it is...
    const mark = peer.server.requests.length;
    await moteur.passage();
    expect(peer.server.requests.slice(mark).filter((r) => r.method === "PUT")).toHaveLength(0);
    // ...and sent once it changed.
    writeFileSync(b, "b corrigé");
    await moteur.passage();
    expect(texte("anne", `${reg.destination}/Refus/b.txt`)).toBe("b corrigé");
    expect(marques(reg)).toEqual(["a.txt", "b.txt", "c.txt"]);
    moteur.arreterMoteur();
  });

  it("passes over a file deleted between the listing and its reading, naming it, and sends the next", async () => {
    const dir = join(root, "Parti");
    for (const name of ["a.txt", "b.txt", "c.txt"]) ecrire(join(dir, name), name);
    const reg = registre([dir]);
    const invoke = (async (nom: string, args?: Record<string, unknown>) => {
      const answer = await reg.invoke(nom, args);
      if (nom === "synchro_prochains") rmSync(join(dir, "b.txt"), { force: true });
      return answer;
    }) as NativeInvoke;
    const moteur = creerMoteurSynchro({ cloud: cloud(), compte: "anne@srv", invoke: async () => invoke, memoire: memoire("anne@srv") });
    await moteur.demarrer();
    await moteur.passage();
    expect(marques(reg)).toEqual(["a.txt", "c.txt"]);
    expect(reg.st.erreur).toBeNull();
    expect(moteur.lire().notes).toEqual(["« b.txt » a disparu avant d’avoir pu être envoyé."]);
    moteur.arreterMoteur();
  });

  it("neither sends nor records a small file as it was before a write during its reading, and sends it as it became", async () => {
    const dir = join(root, "Ecrit");
    for (const name of ["a.txt", "b.txt", "c.txt"]) ecrire(join(dir, name), name);
    const reg = registre([dir]);
    const b = join(dir, "b.txt");
    let written = false;
    const invoke = (async (nom: string, args?: Record<string, unknown>) => {
      if (!written && nom === "synchro_lire" && args!.chemin === b) {
        written = true;
        writeFileSync(b, "b, réécrit pendant sa lecture");
      }
      return reg.invoke(nom, args);
    }) as NativeInvoke;
    const moteur = creerMoteurSynchro({ cloud: cloud(), compte: "anne@srv", invoke: async () => invoke, memoire: memoire("anne@srv") });
    await moteur.demarrer();
    await moteur.passage();
    expect(written).toBe(true);
    // Listed again by the pass's next batch with what it holds now, and sent once, as that.
    expect(marques(reg)).toEqual(["a.txt", "b.txt", "c.txt"]);
    expect(reg.envoyes.get(b)).toBe(`${statSync(b).size}:${Math.floor(statSync(b).mtimeMs)}`);
    expect(texte("anne", `${reg.destination}/Ecrit/b.txt`)).toBe("b, réécrit pendant sa lecture");
    expect(peer.server.find("anne", `${reg.destination}/Ecrit/b (2).txt`)).toBeUndefined();
    expect(reg.st.erreur).toBeNull();
    moteur.arreterMoteur();
  });

  it("ends the batch at a mark that fails, and keeps no later file on the server", async () => {
    const dir = join(root, "Marque");
    for (const name of ["a.txt", "b.txt"]) ecrire(join(dir, name), name);
    const reg = registre([dir]);
    let refused = false;
    const invoke = (async (nom: string, args?: Record<string, unknown>) => {
      if (!refused && nom === "synchro_marquer_envoye") {
        refused = true;
        throw "Écriture impossible : No space left on device";
      }
      return reg.invoke(nom, args);
    }) as NativeInvoke;
    const moteur = creerMoteurSynchro({ cloud: cloud(), compte: "anne@srv", invoke: async () => invoke, memoire: memoire("anne@srv") });
    await moteur.demarrer();
    await moteur.passage();
    expect(texte("anne", `${reg.destination}/Marque/a.txt`)).toBe("a.txt");
    expect(peer.server.find("anne", `${reg.destination}/Marque/b.txt`)).toBeUndefined();
    expect(reg.envoyes.size).toBe(0);
    expect(reg.st.erreur).toBe(
      "« a.txt » est sur NorvelCloud, mais le registre de synchronisation de cet ordinateur n’a pas pu noter son envoi " +
        "(Écriture impossible : No space left on device). Il ne sera pas envoyé une seconde fois ; si le disque est plein, libérez de la place.",
    );
    // The next pass finds it on the cloud as it is here: recorded, not sent again as "a (2).txt".
    const mark = peer.server.requests.length;
    await moteur.passage();
    expect(marques(reg)).toEqual(["a.txt", "b.txt"]);
    expect(peer.server.requests.slice(mark).filter((r) => r.method === "PUT").map((r) => decodeURIComponent(r.path).split("/").at(-1))).toEqual(["b.txt"]);
    expect(peer.server.find("anne", `${reg.destination}/Marque/a (2).txt`)).toBeUndefined();
    expect(reg.st.erreur).toBeNull();
    moteur.arreterMoteur();
  });

  it("neither assembles nor records a file that grew during its chunked upload, and sends it whole with the pass's next batch", async () => {
    const dir = join(root, "Gros");
    const film = join(dir, "film.bin");
    ecrire(film, "");
    writeFileSync(film, Buffer.alloc(12 * 1024 * 1024, 1));
    const reg = registre([dir]);
    let grown = false;
    const service = createNextcloudCloudService(
      peer.client("anne", {
        beforeRequest: (url, init) => {
          // While its first chunk goes, the file is written further.
          if (!grown && init.method === "PUT" && String(url).includes("/uploads/")) {
            grown = true;
            writeFileSync(film, Buffer.alloc(1024, 2), { flag: "a" });
          }
        },
      }),
    );
    const assembled = peer.server.assemblies.length;
    // What the cloud and the register held when the first try was over and the next batch was asked.
    const apresEssai: { assemblies: number; present: boolean; envoyes: number }[] = [];
    const invoke = (async (nom: string, args?: Record<string, unknown>) => {
      if (nom === "synchro_prochains" && grown && apresEssai.length === 0) {
        apresEssai.push({ assemblies: peer.server.assemblies.length, present: peer.server.find("anne", `${reg.destination}/Gros/film.bin`) !== undefined, envoyes: reg.envoyes.size });
      }
      return reg.invoke(nom, args);
    }) as NativeInvoke;
    const moteur = creerMoteurSynchro({ cloud: service, compte: "anne@srv", invoke: async () => invoke, memoire: memoire("anne@srv"), intervalleMs: 60_000 });
    await moteur.demarrer();
    await moteur.passage();
    expect(grown).toBe(true);
    expect(apresEssai).toEqual([{ assemblies: assembled, present: false, envoyes: 0 }]);
    expect(reg.st.erreur).toBeNull();
    expect(peer.server.assemblies.length).toBe(assembled + 1);
    expect(peer.server.find("anne", `${reg.destination}/Gros/film.bin`)?.size).toBe(12 * 1024 * 1024 + 1024);
    expect(reg.envoyes.get(film)).toBe(`${statSync(film).size}:${Math.floor(statSync(film).mtimeMs)}`);
    moteur.arreterMoteur();
  });
});

const puts = (mark: number) =>
  peer.server.requests
    .slice(mark)
    .filter((r) => r.method === "PUT")
    .map((r) => decodeURIComponent(r.path).split("/").at(-1));

describe("what the cloud holds already, and what it cannot take now", () => {
  it("asked to send everything again, sends only the file the cloud lacks, and makes no copy", async () => {
    const dir = join(root, "Photos");
    const names = ["p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg"];
    for (const name of names) ecrire(join(dir, name), `photo ${name}`);
    const reg = registre([dir]);
    const moteur = engine(reg);
    await moteur.demarrer();
    peer.server.failNext({ method: "PUT", path: /\/p3\.jpg$/, status: 403 });
    await moteur.passage();
    expect(marques(reg)).toEqual(["p1.jpg", "p2.jpg", "p4.jpg", "p5.jpg"]);
    expect(reg.ecartes.has(join(dir, "p3.jpg"))).toBe(true);

    await moteur.toutRenvoyer();
    const mark = peer.server.requests.length;
    await moteur.passage();
    expect(puts(mark)).toEqual(["p3.jpg"]);
    expect(marques(reg)).toEqual(names);
    for (const name of names) {
      expect(peer.server.find("anne", `${reg.destination}/Photos/${name}`)?.kind).toBe("file");
      expect(peer.server.find("anne", `${reg.destination}/Photos/${name.replace(".jpg", " (2).jpg")}`)).toBeUndefined();
    }
    moteur.arreterMoteur();
  });

  it("does not record a file the server answered 201 for without naming what it stored, and sends it next pass", async () => {
    const dir = join(root, "Vide");
    for (const name of ["a.txt", "b.txt", "c.txt"]) ecrire(join(dir, name), name);
    const reg = registre([dir]);
    const moteur = engine(reg);
    await moteur.demarrer();
    peer.server.failNext({ method: "PUT", path: /\/b\.txt$/, drop: true });
    await moteur.passage();
    expect(marques(reg)).toEqual(["a.txt"]);
    expect(reg.st.erreur).toBe(
      "« b.txt » n’a pas pu être envoyé : Le serveur NorvelCloud a répondu sans confirmer avoir gardé le fichier (ni identifiant ni étiquette) : il n’est pas compté comme envoyé.",
    );
    await moteur.passage();
    expect(marques(reg)).toEqual(["a.txt", "b.txt", "c.txt"]);
    expect(texte("anne", `${reg.destination}/Vide/b.txt`)).toBe("b.txt");
    expect(peer.server.find("anne", `${reg.destination}/Vide/b (2).txt`)).toBeUndefined();
    moteur.arreterMoteur();
  });

  it("puts a folder whose name a file holds on the cloud beside it, numbered, and goes on with the rest", async () => {
    const dir = join(root, "Types");
    ecrire(join(dir, "plan"), "un fichier");
    const reg = registre([dir]);
    const moteur = engine(reg);
    await moteur.demarrer();
    await moteur.passage();
    expect(marques(reg)).toEqual(["plan"]);

    rmSync(join(dir, "plan"));
    ecrire(join(dir, "plan/étage.txt"), "étage");
    ecrire(join(dir, "zz.txt"), "après");
    await moteur.passage();
    expect(reg.st.erreur).toBeNull();
    expect(texte("anne", `${reg.destination}/Types/plan`)).toBe("un fichier");
    expect(texte("anne", `${reg.destination}/Types/plan (2)/étage.txt`)).toBe("étage");
    expect(texte("anne", `${reg.destination}/Types/zz.txt`)).toBe("après");
    moteur.arreterMoteur();

    // Another engine, its folder cache empty, finds the same folder again from the listing.
    ecrire(join(dir, "plan/toit.txt"), "toit");
    const again = engine(reg);
    await again.demarrer();
    await again.passage();
    expect(texte("anne", `${reg.destination}/Types/plan (2)/toit.txt`)).toBe("toit");
    expect(peer.server.find("anne", `${reg.destination}/Types/plan (3)`)).toBeUndefined();
    again.arreterMoteur();
  });

  it("sets aside a file too large for the room left, sends the others, and sends it once the cloud has room", { timeout: 60_000 }, async () => {
    const user = `quota${run}`;
    peer.server.addUser({ id: user, password: "pq", quota: 12 * 1024 * 1024 });
    const service = createNextcloudCloudService(peer.client(user, { password: "pq" }));
    const dir = join(root, "Gros");
    ecrire(join(dir, "a-film.bin"), "");
    writeFileSync(join(dir, "a-film.bin"), Buffer.alloc(13 * 1024 * 1024, 3));
    ecrire(join(dir, "b.txt"), "b");
    ecrire(join(dir, "c.txt"), "c");
    const reg = registre([dir]);
    const moteur = engine(reg, service, `${user}@srv`);
    await moteur.demarrer();
    await moteur.passage();
    expect(marques(reg)).toEqual(["b.txt", "c.txt"]);
    expect(reg.st.erreur).toBeNull();
    expect(moteur.lire().etat?.ecartes).toEqual([
      `${join(dir, "a-film.bin")} — il ne tient pas dans la place qui reste sur votre espace NorvelCloud : il sera envoyé dès qu’il y aura assez de place`,
    ]);
    // Not tried while the room stays as it was.
    const mark = peer.server.requests.length;
    await moteur.passage();
    expect(puts(mark)).toEqual([]);
    peer.server.setQuota(user, 40 * 1024 * 1024);
    await moteur.passage();
    expect(marques(reg)).toEqual(["a-film.bin", "b.txt", "c.txt"]);
    expect(peer.server.find(user, `${reg.destination}/Gros/a-film.bin`)?.size).toBe(13 * 1024 * 1024);
    expect(moteur.lire().etat?.ecartes).toEqual([]);
    moteur.arreterMoteur();
  });

  it("passes over a file whose folder is locked on the cloud, saying it goes next pass, and sends the others", async () => {
    const dir = join(root, "Verrou");
    ecrire(join(dir, "Ouvert/o.txt"), "o");
    ecrire(join(dir, "libre.txt"), "libre");
    const reg = registre([dir]);
    peer.server.seed("anne", `${reg.destination}/Verrou/Ouvert`, { folder: true });
    peer.server.lock("anne", `${reg.destination}/Verrou/Ouvert`);
    const moteur = engine(reg);
    await moteur.demarrer();
    await moteur.passage();
    expect(marques(reg)).toEqual(["libre.txt"]);
    expect(reg.st.erreur).toBeNull();
    expect(moteur.lire().etat?.ecartes).toEqual([
      `${join(dir, "Ouvert/o.txt")} — il est en cours de modification sur NorvelCloud (verrouillé) : il sera envoyé au prochain passage`,
    ]);
    peer.server.lock("anne", `${reg.destination}/Verrou/Ouvert`, false);
    await moteur.passage();
    expect(marques(reg)).toEqual(["libre.txt", "o.txt"]);
    expect(moteur.lire().etat?.ecartes).toEqual([]);
    moteur.arreterMoteur();
  });
});

describe("destination folders", () => {
  it("makes a destination folder again when it was deleted on the server between two passes", async () => {
    const dir = join(root, "Documents");
    ecrire(join(dir, "Factures/x.txt"), "x");
    const reg = registre([dir]);
    const moteur = engine(reg);
    await moteur.demarrer();
    await moteur.passage();
    expect(texte("anne", `${reg.destination}/Documents/Factures/x.txt`)).toBe("x");
    peer.server.trash("anne", `${reg.destination}/Documents`);
    ecrire(join(dir, "Factures/y.txt"), "y");
    await moteur.passage();
    expect(reg.st.erreur).toBeNull();
    expect(texte("anne", `${reg.destination}/Documents/Factures/y.txt`)).toBe("y");
    // What went into the folder deleted is sent again into the one made in its place, and said.
    expect(texte("anne", `${reg.destination}/Documents/Factures/x.txt`)).toBe("x");
    expect(moteur.lire().recrees).toEqual([dir]);
    expect(marques(reg)).toEqual(["x.txt", "y.txt"]);
    moteur.arreterMoteur();
  });

  // The cloud trims names and keeps them composed: the folder made at one start must be found
  // again at the next, when the folder cache is empty.
  it.each([
    { local: " A lire", stored: "A lire", seeded: false },
    { local: "E\u0301te\u0301", stored: "\u00c9t\u00e9", seeded: true },
  ])("finds the cloud folder of $local again after a restart", async ({ local, stored, seeded }) => {
    const dir = join(root, local);
    ecrire(join(dir, "un.txt"), "1");
    const reg = registre([dir]);
    if (seeded) peer.server.seed("anne", `${reg.destination}/${stored}`, { folder: true });
    const premier = engine(reg);
    await premier.demarrer();
    await premier.passage();
    premier.arreterMoteur();
    ecrire(join(dir, "deux.txt"), "2");
    const mark = peer.server.requests.length;
    const second = engine(reg);
    await second.demarrer();
    await second.passage();
    expect(reg.st.erreur).toBeNull();
    expect(texte("anne", `${reg.destination}/${stored}/un.txt`)).toBe("1");
    expect(texte("anne", `${reg.destination}/${stored}/deux.txt`)).toBe("2");
    expect(peer.server.requests.slice(mark).filter((r) => r.method === "MKCOL" && r.path.includes("/files/"))).toHaveLength(0);
    second.arreterMoteur();
  });

  it("lists a 3,000-file destination folder about once in a pass, not once per batch", async () => {
    const dir = join(root, "Photos");
    for (let i = 0; i < 3000; i += 1) ecrire(join(dir, `p${String(i).padStart(4, "0")}.txt`), `${i}`);
    const reg = registre([dir]);
    const moteur = engine(reg);
    await moteur.demarrer();
    const mark = peer.server.requests.length;
    await moteur.passage();
    expect(reg.envoyes.size).toBe(3000);
    const folder = `/remote.php/dav/files/anne${reg.destination}/Photos`;
    const listings = peer.server.requests
      .slice(mark)
      .filter((r) => r.method === "PROPFIND" && r.headers.depth === "1" && decodeURIComponent(r.path).replace(/\/$/, "") === folder);
    expect(listings).toHaveLength(1);
    moteur.arreterMoteur();
  }, 180_000);
});

describe("closed accounts", () => {
  /** A pass whose one upload is held by the server until the account has closed: answers once it closed. */
  async function uploadEnVol(reg: ReturnType<typeof registre>, m: MemoireCompte) {
    let started = false;
    const service = createNextcloudCloudService(
      peer.client("anne", {
        beforeRequest: (_url, init) => {
          if (init.method === "PUT") started = true;
        },
      }),
    );
    const anne = engine(reg, service, "anne@srv", m);
    await anne.demarrer();
    peer.server.failNext({ method: "PUT", path: /\/lent\.txt$/, delayMs: 800 });
    const pass = anne.passage();
    await vi.waitFor(() => expect(started).toBe(true), { timeout: 15_000 });
    anne.arreterMoteur();
    return { pass };
  }

  it("records nothing for the next account when an upload of the closed one ends late", async () => {
    const dir = join(root, "Anne");
    ecrire(join(dir, "lent.txt"), "à Anne");
    const reg = registre([dir]);
    const m = memoire("anne@srv");
    const { pass } = await uploadEnVol(reg, m);
    const after = reg.calls.length;
    // Léa signs in at once, while Anne's upload is still held by the server.
    const lea = engine(reg, cloud("lea"), "lea@srv", m);
    await Promise.all([lea.demarrer(), pass]);
    // The held upload lands on Anne's cloud after her account closed.
    await vi.waitFor(() => expect(peer.server.find("anne", `${reg.destination}/Anne/lent.txt`)).toBeDefined(), { timeout: 15_000 });
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(reg.calls.slice(after).map((c) => c.nom)).not.toContain("synchro_marquer_envoye");
    expect(reg.calls.slice(after).some((c) => c.nom === "synchro_signaler_erreur")).toBe(false);
    expect(reg.envoyes.size).toBe(0);
    lea.arreterMoteur();
  });

  it("touches nothing when the account closes before its engine has started", async () => {
    const dir = join(root, "Lea");
    ecrire(join(dir, "x.txt"), "x");
    const reg = registre([dir]);
    reg.envoyes.set(join(dir, "x.txt"), "1:1");
    const m = memoire("lea@srv");
    const anne = engine(reg, cloud("anne"), "anne@srv", m);
    const started = anne.demarrer();
    anne.arreterMoteur();
    await started;
    await anne.passage();
    expect(reg.calls.filter((c) => c.nom.startsWith("synchro_"))).toEqual([]);
    expect(reg.envoyes.size).toBe(1);
    expect(m.valeur).toBe("lea@srv");
  });

  it("does not send the file twice when the same account signs in again during the upload", async () => {
    const dir = join(root, "Retour");
    ecrire(join(dir, "lent.txt"), "à Anne");
    const reg = registre([dir]);
    const m = memoire("anne@srv");
    await (await uploadEnVol(reg, m)).pass;
    expect(reg.envoyes.size).toBe(0);
    await vi.waitFor(() => expect(peer.server.find("anne", `${reg.destination}/Retour/lent.txt`)).toBeDefined(), { timeout: 15_000 });
    const again = engine(reg, cloud("anne"), "anne@srv", m);
    await again.demarrer();
    await again.passage();
    expect(marques(reg)).toEqual(["lent.txt"]);
    expect(peer.server.find("anne", `${reg.destination}/Retour/lent (2).txt`)).toBeUndefined();
    again.arreterMoteur();
  });
});

describe("a register that cannot be read at start", () => {
  it("is asked again at the next ticks, and the pass runs once it can be read", async () => {
    const dir = join(root, "Tard");
    ecrire(join(dir, "x.txt"), "x");
    const reg = registre([dir]);
    reg.st.actif = true;
    let illisible = true;
    const raison = "Le registre de synchronisation n’a pas pu être lu (Permission denied) : rien n’a été modifié, un nouvel essai aura lieu à la prochaine demande.";
    const invoke = (async (nom: string, args?: Record<string, unknown>) => {
      if (illisible && nom.startsWith("synchro_")) {
        if (nom !== "synchro_etat") throw new Error(raison);
        const vue = (await reg.invoke(nom, args)) as EtatBrut;
        return { ...vue, reglages: { ...vue.reglages, actif: false }, dossiers: [], derniere_erreur: raison };
      }
      return reg.invoke(nom, args);
    }) as NativeInvoke;
    const moteur = creerMoteurSynchro({ cloud: cloud(), compte: "anne@srv", invoke: async () => invoke, memoire: memoire("anne@srv"), intervalleMs: 20 });
    await moteur.demarrer();
    expect(moteur.lire().etat?.derniereErreur).toBe(raison);
    illisible = false;
    await attendre(moteur, () => reg.envoyes.size === 1);
    expect(moteur.lire().etat?.derniereErreur).toBeNull();
    moteur.arreterMoteur();
  });
});
