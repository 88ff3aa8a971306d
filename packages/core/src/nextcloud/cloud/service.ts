// The CloudService of a signed-in account over the server's WebDAV and OCS interfaces.
// It knows nodes by the server's file ids and keeps their paths in a table fed by every read; an id
// it has never read is reported as unknown, never guessed.
import {
  appError,
  err,
  ok,
  type AppError,
  type Capability,
  type CloudNode,
  type CloudQuery,
  type Id,
  type Page,
  type Result,
  type Share,
  type StorageUsage,
} from "@norvel/types";
import { clampLimit, decodeCursor, encodeCursor, fingerprintQuery, paginate } from "../../lib/cursor";
import { matchesAllWords } from "../../lib/text";
import type { CloudService, CreateShareInput, FolderContent, FolderNames, PreviewSize, UploadInput, UploadOutcome } from "../../ports/cloud";
import { formatBytes } from "../../storage/file-kind";
import { refusedWith, type NextcloudClient } from "../client";
import type { DavEntry } from "../propfind";
import {
  buildFavoritesReportBody,
  buildMimeSearchBody,
  buildSearchBody,
  FILE_PROPS,
  mimePatternsForKinds,
  TRASH_PROPS,
  type SearchOrder,
} from "../webdav/bodies";
import { changedWhileRead, DEFAULT_CHUNK_SIZE, putInChunks, smallerChunkSize } from "../webdav/chunked";
import { copy, davDelete, isStored, mkcol, move, propfind, proppatch, putFile, report, search, type StoredFile } from "../webdav/methods";
import { davBaseName, davParentPath, encodeDavPath, joinDavPath } from "../webdav/paths";
import { cleNom, nomLibreParmi, nomUnique, raisonNomRefuse } from "./names";
import { urlApercu, versNoeud } from "./nodes";
import { createReperes, type Repere } from "./reperes";
import { isInside, davRootsOf, userPath } from "./roots";
import { aujourdhui, jourExpiration, permissionVersOcs, versPartage } from "./shares";
import { directionParDefaut, trier } from "./sort";

export const NEXTCLOUD_CLOUD_CAPABILITIES: readonly Capability[] = Object.freeze([
  "cloud.browse",
  "cloud.upload",
  "cloud.share",
  "cloud.trash",
]);

export const SEUIL_MORCEAUX = 10 * 1024 * 1024;
export const LIMITE_DEFAUT = 200;
export const LIMITE_MAX = 500;
/** Beyond this an image is not downloaded whole in place of a preview that failed. */
export const APERCU_SECOURS_MAX = 20 * 1024 * 1024;
/** New names tried when a name is taken between its choice and the end of the upload. */
const ESSAIS_NOM = 5;

const SHARES = "/ocs/v2.php/apps/files_sharing/api/v1/shares";
const SHAREES = "/ocs/v2.php/apps/files_sharing/api/v1/sharees";
const USER = "/ocs/v2.php/cloud/user";

function refus(message: string, userMessage: string): AppError {
  return appError("validation", message, { userMessage });
}

function inconnu(id: Id): AppError {
  return appError("not_found", `Nœud inconnu de la session (${id})`, {
    userMessage: "Cet élément n’est plus repéré. Actualisez la vue.",
  });
}

/**
 * The words of a name search as typed, split on blanks: the server ignores case but, on
 * PostgreSQL and SQLite, not accents, and no database folds œ, æ, ß or ’, so a folded word finds
 * nothing. Names are stored composed (NFC), and so are the words sent.
 */
function motsTapes(text: string): string[] {
  return text.normalize("NFC").split(/\s+/u).filter((word) => word !== "");
}

function envoiAnnule(message: string): AppError {
  return appError("cancelled", message, { userMessage: "Envoi annulé." });
}

interface Quota {
  readonly used: number;
  /**
   * Absent when the server declares no positive total: since Nextcloud 31 an account without a
   * quota answers -3 (unlimited) and no figure of the disk; earlier servers, used plus free space.
   */
  readonly total?: number;
}

function quotaOf(data: unknown): Quota {
  const quota = (data as { quota?: { used?: unknown; total?: unknown } } | null | undefined)?.quota;
  const used = typeof quota?.used === "number" && quota.used > 0 ? quota.used : 0;
  const total = typeof quota?.total === "number" && quota.total > 0 ? quota.total : undefined;
  return total === undefined ? { used } : { used, total };
}

export function createNextcloudCloudService(client: NextcloudClient): CloudService {
  const roots = davRootsOf(client.config.username);
  const reperes = createReperes();
  /**
   * The largest chunk this server took since a chunk or a file was refused for its size (by a
   * proxy's limit on request bodies): later uploads start there instead of being refused again.
   */
  let morceauAccepte = DEFAULT_CHUNK_SIZE;

  const repere = (id: Id): Result<Repere> => {
    const known = reperes.get(id);
    return known ? ok(known) : err(inconnu(id));
  };

  /** The parent id known for a path; the file root is no node of its own. */
  const parentIdOf = (davPath: string): Id | null => {
    const parent = davParentPath(davPath);
    return parent === roots.files ? null : (reperes.idAt(parent) ?? null);
  };

  const noeud = (entry: DavEntry, parentId: Id | null): CloudNode => {
    const node = versNoeud(entry, parentId, roots, client);
    reperes.record(node.id, {
      davPath: entry.href,
      trashed: node.trashed,
      kind: node.kind,
      hasPreview: entry.hasPreview,
      fileKind: node.fileKind,
      size: node.size,
    });
    return node;
  };

  const relire = async (davPath: string, parentId: Id | null, trashed = false): Promise<Result<CloudNode>> => {
    const read = await propfind(client, davPath, "0", trashed ? TRASH_PROPS : FILE_PROPS);
    if (!read.ok) return read;
    const entry = read.value[0];
    if (!entry) {
      return err(
        appError("not_found", `Aucune propriété pour ${davPath}`, { userMessage: "Cet élément est introuvable sur le serveur." }),
      );
    }
    return ok(noeud(entry, parentId));
  };

  /** A null folder id means the file root. */
  const dossier = (parentId: Id | null): Result<string> => {
    if (parentId === null) return ok(roots.files);
    const known = repere(parentId);
    if (!known.ok) return known;
    if (known.value.kind !== "folder") {
      return err(refus(`La cible ${parentId} n’est pas un dossier`, "La destination doit être un dossier."));
    }
    return ok(known.value.davPath);
  };

  /** Every id checked before anything is touched. */
  const allKnown = (ids: readonly Id[], check: (id: Id, known: Repere) => AppError | undefined): Result<Repere[]> => {
    const found: Repere[] = [];
    for (const id of ids) {
      const known = repere(id);
      if (!known.ok) return known;
      const refused = check(id, known.value);
      if (refused) return err(refused);
      found.push(known.value);
    }
    return ok(found);
  };

  // Decoded: the server looks a relative scope up as written (the body builder escapes it).
  const searchScope = (perimetre: string | undefined): string =>
    `/files/${roots.user}${userPath(roots, perimetre ?? roots.files).replace(/^\/$/, "")}`;

  /** Favourites and trash: listings the server answers whole, paged here. */
  async function source(query: CloudQuery): Promise<Result<{ entries: DavEntry[]; parent: Id | null | undefined }>> {
    if (query.trashedOnly) {
      const listed = await propfind(client, roots.trash, "1", TRASH_PROPS);
      return listed.ok ? ok({ entries: listed.value.filter((entry) => entry.href !== roots.trash), parent: undefined }) : listed;
    }
    const favourites = await report(client, roots.files, buildFavoritesReportBody());
    return favourites.ok ? ok({ entries: favourites.value, parent: undefined }) : favourites;
  }

  /**
   * One page of a search by type or by name, paged by the server: `count` hits from the rank
   * `offset`, in the listing's own order, so that a gallery of any size reads one page a request.
   * Ties are ordered by name: without a full order the server could answer a hit on two pages, or
   * on none.
   */
  async function searchHits(query: CloudQuery, text: string, perimetre: string | undefined, offset: number, count: number) {
    const sort = query.sort ?? "name";
    const descending = (query.direction ?? directionParDefaut(sort)) === "desc";
    const byName: SearchOrder = { prop: "d:displayname", descending: sort === "name" && descending };
    const orderBy: SearchOrder[] =
      sort === "modified"
        ? [{ prop: "d:getlastmodified", descending }, byName]
        : sort === "size"
          ? [{ prop: "oc:size", descending }, byName]
          : [byName];
    const page = { scope: searchScope(perimetre), limit: count, offset, orderBy };
    if (query.kinds && query.kinds.length > 0) {
      const mimePatterns = mimePatternsForKinds(query.kinds);
      if (mimePatterns.length === 0) return ok([]);
      return search(client, buildMimeSearchBody({ ...page, mimePatterns }));
    }
    return search(client, buildSearchBody({ ...page, words: motsTapes(text) }));
  }

  /**
   * The nodes of a folder, its own entry left out. They are made while the listing still arrives,
   * from the entries read so far: a large folder's are mostly made before its last bytes are in.
   */
  async function folderNodes(listed: string, parent: Id | null): Promise<Result<CloudNode[]>> {
    const nodes: CloudNode[] = [];
    let made = 0;
    const makeUpTo = (entries: readonly DavEntry[]) => {
      for (; made < entries.length; made += 1) {
        const entry = entries[made]!;
        if (entry.href !== listed) nodes.push(noeud(entry, parent));
      }
    };
    let read: readonly DavEntry[] | undefined;
    const entries = await propfind(client, listed, "1", FILE_PROPS, {
      onRead: (soFar) => {
        read = soFar;
        makeUpTo(soFar);
      },
    });
    if (!entries.ok) return entries;
    // Read whole at the end instead: made again from its own list.
    if (entries.value !== read) {
      nodes.length = 0;
      made = 0;
    }
    makeUpTo(entries.value);
    return ok(nodes);
  }

  async function list(query: CloudQuery): Promise<Result<Page<CloudNode>>> {
    const text = query.search?.trim() ?? "";
    let perimetre: string | undefined;
    if (query.parentId !== undefined && query.parentId !== null) {
      const known = repere(query.parentId);
      if (!known.ok) return known;
      perimetre = known.value.davPath;
    }
    const searched = !query.trashedOnly && (query.favoritesOnly || (query.kinds?.length ?? 0) > 0 || text !== "");
    const page = (nodes: readonly CloudNode[]) =>
      ok(paginate(trier(nodes, query.sort, query.direction), query, { defaultLimit: LIMITE_DEFAUT, maxLimit: LIMITE_MAX }));
    if (!query.trashedOnly && !searched) {
      const listed = await folderNodes(perimetre ?? roots.files, query.parentId ?? null);
      return listed.ok ? page(listed.value) : listed;
    }
    const paged = !query.trashedOnly && !query.favoritesOnly;
    const limit = clampLimit(query.limit, { defaultLimit: LIMITE_DEFAUT, maxLimit: LIMITE_MAX });
    const mark = fingerprintQuery(query);
    const cursor = decodeCursor(query.cursor);
    const offset = paged && cursor?.fingerprint === mark ? cursor.offset : 0;
    let entries: DavEntry[];
    let parent: Id | null | undefined;
    if (paged) {
      // One hit past the page says whether another page follows, without a request that finds none.
      const hits = await searchHits(query, text, perimetre, offset, limit + 1);
      if (!hits.ok) return hits;
      entries = hits.value;
    } else {
      const found = await source(query);
      if (!found.ok) return found;
      ({ entries, parent } = found.value);
    }
    const more = paged && entries.length > limit;
    let nodes: CloudNode[] = [];
    for (const entry of paged ? entries.slice(0, limit) : entries) {
      if (searched && perimetre !== undefined && !isInside(entry.href, perimetre)) continue;
      nodes.push(noeud(entry, parent === undefined ? parentIdOf(entry.href) : parent));
    }
    if (text !== "") nodes = nodes.filter((node) => matchesAllWords(node.name, text));
    if (query.favoritesOnly) nodes = nodes.filter((node) => node.favorite);
    if (query.kinds && query.kinds.length > 0) {
      const kinds = new Set(query.kinds);
      nodes = nodes.filter((node) => kinds.has(node.fileKind));
    }
    if (!paged) return page(nodes);
    // The server counts nothing: the total is known only once a search fits in its first page.
    const items = trier(nodes, query.sort, query.direction);
    return ok({
      items,
      nextCursor: more ? encodeCursor({ offset: offset + limit, fingerprint: mark }) : null,
      ...(more || offset > 0 ? {} : { total: items.length }),
    });
  }

  async function getNode(id: Id): Promise<Result<CloudNode>> {
    const known = repere(id);
    if (!known.ok) return known;
    return relire(known.value.davPath, parentIdOf(known.value.davPath), known.value.trashed);
  }

  async function breadcrumb(id: Id): Promise<Result<readonly CloudNode[]>> {
    const known = repere(id);
    if (!known.ok) return known;
    const node = await relire(known.value.davPath, parentIdOf(known.value.davPath), known.value.trashed);
    if (!node.ok) return node;
    if (node.value.trashed) return ok([{ ...node.value, parentId: null }]);
    const segments = userPath(roots, known.value.davPath).split("/").filter((s) => s !== "").slice(0, -1);
    const paths = segments.map((_, i) => joinDavPath(roots.files, ...segments.slice(0, i + 1)));
    const read = await Promise.all(paths.map((path) => relire(path, null)));
    const chain: CloudNode[] = [];
    for (const ancestor of read) {
      if (!ancestor.ok) return ancestor;
      chain.push({ ...ancestor.value, parentId: chain[chain.length - 1]?.id ?? null });
    }
    chain.push({ ...node.value, parentId: chain[chain.length - 1]?.id ?? null });
    return ok(chain);
  }

  async function createFolder(parentId: Id | null, name: string): Promise<Result<CloudNode>> {
    const trimmed = name.trim();
    const refused = raisonNomRefuse(trimmed);
    if (refused !== null) return err(refus(`Nom de dossier refusé (${trimmed})`, refused));
    const parent = dossier(parentId);
    if (!parent.ok) return parent;
    const path = joinDavPath(parent.value, trimmed);
    const made = await mkcol(client, path);
    if (!made.ok) return made;
    return relire(path, parentId);
  }

  async function rename(id: Id, name: string): Promise<Result<CloudNode>> {
    const known = repere(id);
    if (!known.ok) return known;
    if (known.value.trashed) {
      return err(refus(`Renommage dans la corbeille (${id})`, "Un élément en corbeille ne peut pas être renommé."));
    }
    const trimmed = name.trim();
    const refused = raisonNomRefuse(trimmed);
    if (refused !== null) return err(refus(`Nom refusé (${trimmed})`, refused));
    const from = known.value.davPath;
    const to = joinDavPath(davParentPath(from), trimmed);
    if (to !== from) {
      const moved = await move(client, from, to, { overwrite: false });
      if (!moved.ok) return moved;
      reperes.relocate(from, to);
    }
    return relire(to, parentIdOf(to));
  }

  async function transfer(ids: readonly Id[], parentId: Id | null, kind: "move" | "copy"): Promise<Result<void>> {
    const target = dossier(parentId);
    if (!target.ok) return target;
    const checked = allKnown(ids, (id, known) => {
      if (target.value !== known.davPath && !isInside(target.value, known.davPath)) return undefined;
      return kind === "move"
        ? refus(`Déplacement circulaire refusé (${id})`, "Un dossier ne peut pas être déplacé dans lui-même.")
        : refus(`Copie circulaire refusée (${id})`, "Un dossier ne peut pas être copié dans lui-même.");
    });
    if (!checked.ok) return checked;
    for (const known of checked.value) {
      const to = joinDavPath(target.value, davBaseName(known.davPath));
      const done = await (kind === "move" ? move : copy)(client, known.davPath, to, { overwrite: false });
      if (!done.ok) return done;
      if (kind === "move") reperes.relocate(known.davPath, to);
    }
    return ok();
  }

  async function trashOrDelete(ids: readonly Id[], mode: "trash" | "restore" | "delete"): Promise<Result<void>> {
    const checked = allKnown(ids, (id, known) => {
      if (mode === "trash") {
        return known.trashed ? refus(`Déjà en corbeille (${id})`, "Cet élément est déjà dans la corbeille.") : undefined;
      }
      if (known.trashed) return undefined;
      return mode === "restore"
        ? refus(`Restauration hors corbeille (${id})`, "Cet élément n’est pas dans la corbeille.")
        : refus(
            `Suppression définitive hors corbeille (${id})`,
            "Mettez d’abord cet élément à la corbeille avant de le supprimer définitivement.",
          );
    });
    if (!checked.ok) return checked;
    for (const [index, known] of checked.value.entries()) {
      const done =
        mode === "restore"
          ? await move(client, known.davPath, joinDavPath(roots.restore, davBaseName(known.davPath)), { overwrite: true })
          : await davDelete(client, known.davPath);
      if (!done.ok) return done;
      reperes.forget(ids[index]!);
    }
    return ok();
  }

  async function setFavorite(id: Id, favorite: boolean): Promise<Result<void>> {
    const known = repere(id);
    if (!known.ok) return known;
    return proppatch(client, known.value.davPath, { "oc:favorite": favorite ? "1" : "0" });
  }

  const quota = async (): Promise<Result<Quota>> => {
    const data = await client.ocs(USER);
    return data.ok ? ok(quotaOf(data.value)) : data;
  };

  async function nomsDe(folder: string): Promise<Result<string[]>> {
    const listed = await propfind(client, folder, "1");
    if (!listed.ok) return listed;
    return ok(listed.value.filter((entry) => entry.href !== folder).map((entry) => davBaseName(entry.href)));
  }

  async function contenuDe(folder: string): Promise<Result<FolderContent>> {
    const listed = await propfind(client, folder, "1");
    if (!listed.ok) return listed;
    const content: FolderContent = { keys: new Set(), files: new Map() };
    for (const entry of listed.value) {
      if (entry.href === folder) continue;
      const name = davBaseName(entry.href);
      content.keys.add(cleNom(name));
      if (entry.resourceType === "collection") continue;
      const at = entry.lastModified === undefined ? Number.NaN : Date.parse(entry.lastModified);
      content.files.set(nomGarde(name), { size: entry.contentLength ?? null, seconds: Number.isFinite(at) ? Math.floor(at / 1000) : null });
    }
    return ok(content);
  }

  /** `fresh`: list the folder again even when the caller's memory knows it. */
  async function contenu(folder: string, known: FolderNames | undefined, fresh: boolean): Promise<Result<FolderContent>> {
    const kept = fresh ? undefined : known?.get(folder);
    if (kept !== undefined) return ok(kept);
    const listed = await contenuDe(folder);
    if (listed.ok) known?.set(folder, listed.value);
    return listed;
  }

  async function nomLibre(folder: string, name: string, known: FolderNames | undefined, fresh: boolean): Promise<Result<string>> {
    if (known === undefined) {
      const names = await nomsDe(folder);
      return names.ok ? ok(joinDavPath(folder, nomUnique(name, names.value))) : names;
    }
    const content = await contenu(folder, known, fresh);
    return content.ok ? ok(joinDavPath(folder, nomLibreParmi(name, content.value.keys))) : content;
  }

  /** A name as the server keeps it: trimmed (as sent) and in one Unicode form (it stores NFC). */
  const nomGarde = (name: string) => name.trim().normalize("NFC");

  /** The time the server gives a file sent with this local time, in whole seconds. */
  const secondes = (lastModified: number | undefined) => (lastModified === undefined ? null : Math.floor(lastModified / 1000));

  /**
   * The folder holds this very file: its name as the server keeps it, its size, its time to the
   * second. Not a name that only folds alike: a.txt and A.txt of one size and time may well be
   * two files.
   */
  function dejaLa(content: FolderContent, file: UploadInput["file"]): boolean {
    const seconds = secondes(file.lastModified);
    const known = content.files.get(nomGarde(file.name));
    return seconds !== null && known !== undefined && known.size === file.size && known.seconds === seconds;
  }

  interface Envoi {
    readonly target: string;
    /** What the server said of the stored file; null when nothing was sent. */
    readonly stored: StoredFile | null;
  }

  /** Sends the file; answers the path it was kept under. */
  async function envoyer(input: UploadInput): Promise<Result<Envoi>> {
    const { file, signal } = input;
    if (signal?.aborted) return err(envoiAnnule("Envoi annulé avant le premier octet"));
    const refused = raisonNomRefuse(file.name);
    if (refused !== null) return err(refus(`Nom de fichier refusé (${file.name})`, refused));
    const folder = dossier(input.parentId);
    if (!folder.ok) return folder;

    const known = input.folderNames;
    if (known !== undefined && input.sharedName !== true) {
      // Sent before and not recorded on this side (a mark that could not be written, a register
      // started afresh): sending it again would only make a numbered copy.
      const content = await contenu(folder.value, known, false);
      if (!content.ok) return content;
      if (dejaLa(content.value, file)) return ok({ target: joinDavPath(folder.value, file.name.trim()), stored: null });
    }

    if (file.size > SEUIL_MORCEAUX) {
      const read = await quota();
      // Without a positive total the server declares no limit of its own: it decides alone.
      if (read.ok && read.value.total !== undefined) {
        const { used, total } = read.value;
        const free = Math.max(0, total - used);
        if (file.size > free) {
          return err(
            appError("quota_exceeded", `Envoi de ${file.size} octets refusé : ${free} disponibles`, {
              userMessage:
                `« ${file.name.trim()} » fait ${formatBytes(file.size)}, et il ne vous reste que ${formatBytes(free)} sur ` +
                `${formatBytes(total)}. Faites de la place, ou choisissez une formule offrant plus d’espace.`,
              details: { free },
            }),
          );
        }
      }
    }

    const first = await nomLibre(folder.value, file.name, known, false);
    if (!first.ok) return first;
    let target = first.value;
    // A name taken after it was chosen: the server refuses (412), and the next free one is taken.
    const retarget = async (): Promise<Result<string>> => {
      const next = await nomLibre(folder.value, file.name, known, true);
      if (next.ok) target = next.value;
      return next;
    };
    const options = {
      ...(input.onProgress ? { onProgress: input.onProgress } : {}),
      ...(signal ? { signal } : {}),
    };

    const enMorceaux = (chunkSize: number) =>
      putInChunks(client, {
        uploadsRoot: roots.uploads,
        target,
        source: file,
        retarget,
        chunkSize,
        onSmallerChunks: (size) => {
          morceauAccepte = Math.min(morceauAccepte, size);
        },
        ...options,
      });
    let sent: Result<StoredFile>;
    // Above the chunk size the server last took, a body is refused again: it goes in chunks.
    if (file.size > SEUIL_MORCEAUX || file.size > morceauAccepte) {
      sent = await enMorceaux(morceauAccepte);
    } else {
      const content = await file.slice(0, file.size);
      if (file.unchanged && !(await file.unchanged())) return err(changedWhileRead());
      const putOptions = {
        ...options,
        ...(typeof file.type === "string" && file.type !== "" ? { contentType: file.type } : {}),
        ...(file.lastModified !== undefined ? { lastModified: file.lastModified } : {}),
        createOnly: true,
      };
      sent = await putFile(client, target, content, putOptions);
      for (let attempt = 0; !sent.ok && refusedWith(sent.error, 412) && attempt < ESSAIS_NOM; attempt += 1) {
        const next = await retarget();
        if (!next.ok) return next;
        sent = await putFile(client, target, content, putOptions);
      }
      // Refused for its size by a proxy in front of the server: the same bytes in smaller chunks.
      const smaller = !sent.ok && refusedWith(sent.error, 413) && !signal?.aborted ? smallerChunkSize(file.size) : undefined;
      if (smaller !== undefined) {
        morceauAccepte = Math.min(morceauAccepte, smaller);
        sent = await enMorceaux(morceauAccepte);
      }
    }
    if (!sent.ok) return signal?.aborted ? err(envoiAnnule("Envoi annulé")) : sent;
    const kept = known?.get(folder.value);
    if (kept !== undefined) {
      const name = davBaseName(target);
      kept.keys.add(cleNom(name));
      kept.files.set(nomGarde(name), { size: file.size, seconds: secondes(file.lastModified) });
    }
    return ok({ target, stored: sent.value });
  }

  async function upload(input: UploadInput): Promise<Result<CloudNode>> {
    const sent = await envoyer(input);
    return sent.ok ? relire(sent.value.target, input.parentId) : sent;
  }

  async function uploadOnly(input: UploadInput): Promise<Result<UploadOutcome>> {
    const sent = await envoyer(input);
    if (!sent.ok) return sent;
    if (sent.value.stored === null) return ok("present");
    // Without a read-back, only the server's own word on the stored file proves it kept it.
    if (!isStored(sent.value.stored)) {
      return err(
        appError("upstream_unavailable", `Réponse sans OC-FileId ni ETag pour ${sent.value.target}`, {
          userMessage:
            "Le serveur NorvelCloud a répondu sans confirmer avoir gardé le fichier (ni identifiant ni étiquette) : " +
            "il n’est pas compté comme envoyé.",
          details: { target: sent.value.target },
        }),
      );
    }
    return ok("sent");
  }

  async function downloadUrl(id: Id): Promise<Result<string>> {
    const known = repere(id);
    if (!known.ok) return known;
    if (known.value.kind === "folder") {
      return err(refus(`Téléchargement d’un dossier demandé (${id})`, "Un dossier ne se télécharge pas directement."));
    }
    return ok(client.url(encodeDavPath(known.value.davPath)));
  }

  async function previewUrl(id: Id, size: PreviewSize = "md"): Promise<Result<string | null>> {
    const known = repere(id);
    if (!known.ok) return known;
    if (!known.value.hasPreview || id.startsWith("dav:")) return ok(null);
    return ok(urlApercu(client, id, size));
  }

  async function previewBlob(id: Id, size: PreviewSize = "md"): Promise<Result<Blob | null>> {
    const address = await previewUrl(id, size);
    if (!address.ok) return address;
    if (address.value === null) return ok(null);
    const preview = await client.requestBlob({ method: "GET", path: address.value });
    if (preview.ok) return preview;
    // A server that makes no thumbnail still serves the image itself; nothing else is worth
    // downloading whole in its place (a video, a large scan).
    const known = reperes.get(id);
    if (!known || known.fileKind !== "image" || known.size > APERCU_SECOURS_MAX) return ok(null);
    const original = await client.requestBlob({ method: "GET", path: encodeDavPath(known.davPath) });
    return ok(original.ok ? original.value : null);
  }

  async function listShares(id: Id): Promise<Result<readonly Share[]>> {
    const known = repere(id);
    if (!known.ok) return known;
    const path = userPath(roots, known.value.davPath);
    const data = await client.ocs(`${SHARES}?path=${encodeURIComponent(path)}&reshares=true`);
    if (!data.ok) return data;
    const records = Array.isArray(data.value) ? data.value : [];
    const shares = records.map((record) => versPartage(record, id)).filter((share) => share !== undefined);
    return ok(shares.sort((a, b) => Date.parse(b.createdAt) - Date.parse(a.createdAt)));
  }

  /**
   * The id of the one account that what was typed names exactly (its id, display name or address,
   * as the server's sharee search matches them): the server shares only with an id, which on a
   * directory server is no word anyone types.
   */
  async function compteDe(typed: string, kind: CloudNode["kind"]): Promise<Result<string>> {
    const params = new URLSearchParams({ search: typed, itemType: kind === "folder" ? "folder" : "file", lookup: "false", perPage: "20" });
    params.append("shareType[]", "0");
    const data = await client.ocs(`${SHAREES}?${params.toString()}`);
    if (!data.ok) return data;
    const exact = (data.value as { exact?: { users?: unknown } } | null | undefined)?.exact?.users;
    const ids = new Set<string>();
    for (const entry of Array.isArray(exact) ? exact : []) {
      const id = (entry as { value?: { shareWith?: unknown } } | null)?.value?.shareWith;
      if (typeof id === "string" && id !== "") ids.add(id);
    }
    if (ids.size === 1) return ok([...ids][0]!);
    return err(
      ids.size === 0
        ? refus(`Aucun compte pour ${typed}`, `Aucun compte de votre espace ne correspond à « ${typed} ». Vérifiez l’adresse ou le nom.`)
        : refus(`${ids.size} comptes pour ${typed}`, `Plusieurs comptes correspondent à « ${typed} ». Indiquez l’adresse complète du compte.`),
    );
  }

  async function createShare(input: CreateShareInput): Promise<Result<Share>> {
    const known = repere(input.nodeId);
    if (!known.ok) return known;
    const { nodeId } = input;
    if (known.value.trashed) {
      return err(refus(`Partage d’un élément en corbeille (${nodeId})`, "Un élément en corbeille ne peut pas être partagé."));
    }
    if (input.kind === "user" && !input.targetUserId) {
      return err(refus("Destinataire manquant", "Choisissez la personne avec qui partager."));
    }
    if (input.permission === "upload" && known.value.kind !== "folder") {
      return err(refus("Dépôt demandé sur un fichier", "Le dépôt de fichiers ne s’active que sur un dossier."));
    }
    let expireDate: string | undefined;
    if (input.expiresAt !== undefined) {
      // The engine's own date reader takes almost any text ("le 3 octobre"): only ISO forms count.
      expireDate = jourExpiration(input.expiresAt);
      if (expireDate === undefined) {
        return err(refus(`Date d’expiration illisible (${input.expiresAt})`, "La date d’expiration n’est pas valide."));
      }
      // The server takes a link expiring today as already expired.
      if (expireDate <= aujourdhui()) {
        return err(refus(`Date d’expiration passée (${expireDate})`, "La date d’expiration doit être postérieure à aujourd’hui."));
      }
    }
    let shareWith: string | undefined;
    if (input.kind === "user") {
      const account = await compteDe(input.targetUserId!.trim(), known.value.kind);
      if (!account.ok) return account;
      shareWith = account.value;
    }
    const form = new URLSearchParams({
      path: userPath(roots, known.value.davPath),
      shareType: input.kind === "link" ? "3" : "0",
      permissions: String(permissionVersOcs(input.permission, known.value.kind)),
    });
    if (shareWith !== undefined) form.set("shareWith", shareWith);
    if (input.password) form.set("password", input.password);
    // An empty date is "no expiry", as the server's own web client says it
    // (ShareAPIController::createShare); left out, the administrator's default expiry applies.
    form.set("expireDate", expireDate ?? "");
    const data = await client.ocs(SHARES, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: form.toString(),
    });
    if (!data.ok) return data;
    const share = versPartage(data.value, nodeId);
    if (!share) {
      return err(
        appError("upstream_unavailable", "Partage créé mais illisible", {
          userMessage: "Le partage a été créé, mais le serveur a renvoyé une réponse inattendue.",
        }),
      );
    }
    return ok(share);
  }

  async function revokeShare(shareId: Id): Promise<Result<void>> {
    const done = await client.ocs(`${SHARES}/${encodeURIComponent(shareId)}`, { method: "DELETE" });
    return done.ok ? ok() : done;
  }

  async function usage(): Promise<Result<StorageUsage>> {
    const read = await quota();
    if (!read.ok) return read;
    return ok({ used: read.value.used, quota: read.value.total ?? null, byKind: {} });
  }

  return {
    list,
    getNode,
    breadcrumb,
    createFolder,
    rename,
    move: (ids, parentId) => transfer(ids, parentId, "move"),
    copy: (ids, parentId) => transfer(ids, parentId, "copy"),
    trash: (ids) => trashOrDelete(ids, "trash"),
    restore: (ids) => trashOrDelete(ids, "restore"),
    deleteForever: (ids) => trashOrDelete(ids, "delete"),
    setFavorite,
    upload,
    uploadOnly,
    downloadUrl,
    previewUrl,
    previewBlob,
    listShares,
    createShare,
    revokeShare,
    usage,
  };
}
