// The demonstration cloud drive in memory: the data set's tree, really created, renamed, moved,
// copied, trashed, shared and "uploaded" (the bytes are never read) for the life of the page.
import {
  err,
  ok,
  type AppError,
  type CloudNode,
  type CloudQuery,
  type FileKind,
  type Id,
  type Result,
  type Share,
  type StorageUsage,
} from "@norvel/types";
import { cancelled, conflict, notFound, validation } from "../errors";
import { matchesAllWords } from "../lib/text";
import { COLLATEUR, nomUnique, nomValide } from "../nextcloud/cloud/names";
import type { CloudService, PreviewSize } from "../ports/cloud";
import { fileKindFromMime, formatBytes, isPreviewable, mimeFromExtension } from "../storage/file-kind";
import { CLOUD_NODES, CLOUD_QUOTA, CLOUD_SHARES, DEMO_SHARE_BASE } from "./cloud-data";
import { pause } from "./latency";

export interface DemoCloudOptions {
  /** Multiplies every pause; 0 in tests. */
  readonly latencyScale?: number;
  readonly now?: () => number;
}

const LIMIT_DEFAULT = 200;
const LIMIT_MAX = 500;
const UPLOAD_STEPS = 12;
const CURSOR_PREFIX = "cloud:";
const FOLDER_MIME = "httpd/unix-directory";

const PREVIEW: Readonly<Record<PreviewSize, readonly [number, number]>> = { sm: [160, 120], md: [320, 240], lg: [800, 600] };

const escapeXml = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/** A grey card with the extension and a caption, light or dark with the system's scheme. */
export function previewSvg(name: string, size: PreviewSize = "md"): string {
  const [w, h] = PREVIEW[size];
  const dot = name.lastIndexOf(".");
  const label = dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toUpperCase() : "FICHIER";
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">` +
    `<style>.f{fill:#f4f4f5}.e{fill:#8f8f97}.c{fill:#aeaeb5}` +
    `@media (prefers-color-scheme: dark){.f{fill:#232326}.e{fill:#6e6e77}.c{fill:#55555d}}</style>` +
    `<rect class="f" width="${w}" height="${h}" rx="6"/>` +
    `<text class="e" x="50%" y="50%" text-anchor="middle" font-family="sans-serif" font-weight="bold" font-size="${Math.round(h / 5)}">${escapeXml(label)}</text>` +
    `<text class="c" x="50%" y="${Math.round(h * 0.72)}" text-anchor="middle" font-family="sans-serif" font-size="${Math.round(h / 14)}">aperçu de démonstration</text>` +
    `</svg>`;
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

type Stored = Omit<CloudNode, "path" | "childCount" | "thumbnailUrl">;

const nodeMissing = (id: Id) => notFound(`Nœud introuvable (${id})`, { userMessage: "Cet élément n’existe plus." });
const pad3 = (n: number) => String(n).padStart(3, "0");

export function createDemoCloudService(options: DemoCloudOptions = {}): CloudService {
  const scale = options.latencyScale ?? 1;
  const now = options.now ?? Date.now;
  const wait = (ms: number) => pause(ms * scale);
  const stamp = () => new Date(now()).toISOString();

  const nodes = new Map<Id, Stored>();
  for (const node of CLOUD_NODES) {
    const { path: _path, childCount: _count, thumbnailUrl: _thumb, ...stored } = node;
    nodes.set(node.id, stored);
  }
  let shares: Share[] = CLOUD_SHARES.map((s) => ({ ...s }));
  let nodeCounter = CLOUD_NODES.length;
  let shareCounter = CLOUD_SHARES.length;

  const childrenOf = (id: Id | null) => [...nodes.values()].filter((n) => n.parentId === id);

  function descendantsOf(id: Id): Stored[] {
    const out: Stored[] = [];
    const stack = [id];
    while (stack.length > 0) {
      const current = stack.pop()!;
      for (const child of childrenOf(current)) {
        out.push(child);
        stack.push(child.id);
      }
    }
    return out;
  }

  function pathOf(node: Stored): string {
    const names: string[] = [];
    for (let current: Stored | undefined = node; current; current = current.parentId ? nodes.get(current.parentId) : undefined) {
      names.unshift(current.name);
    }
    return `/${names.join("/")}`;
  }

  function folderSize(node: Stored): number {
    return descendantsOf(node.id)
      .filter((n) => n.kind === "file" && n.trashed === node.trashed)
      .reduce((sum, n) => sum + n.size, 0);
  }

  function answer(node: Stored): CloudNode {
    if (node.kind === "folder") {
      return {
        ...node,
        path: pathOf(node),
        size: folderSize(node),
        childCount: childrenOf(node.id).filter((c) => c.trashed === node.trashed).length,
        thumbnailUrl: null,
      };
    }
    return { ...node, path: pathOf(node), thumbnailUrl: isPreviewable(node.fileKind) ? previewSvg(node.name, "sm") : null };
  }

  const liveSiblingNames = (parentId: Id | null, except?: Id) =>
    childrenOf(parentId)
      .filter((n) => !n.trashed && n.id !== except)
      .map((n) => n.name);
  const clashes = (name: string, parentId: Id | null, except?: Id) =>
    liveSiblingNames(parentId, except).some((other) => COLLATEUR.compare(other, name.trim()) === 0);

  function target(parentId: Id | null): Result<Id | null> {
    if (parentId === null) return ok(null);
    const folder = nodes.get(parentId);
    if (!folder) return err(notFound(`Dossier introuvable (${parentId})`, { userMessage: "Ce dossier n’existe plus." }));
    if (folder.kind !== "folder") {
      return err(validation(`La cible ${parentId} n’est pas un dossier`, { userMessage: "La destination doit être un dossier." }));
    }
    return ok(parentId);
  }

  function allExist(ids: readonly Id[]): AppError | null {
    const absent = ids.find((id) => !nodes.has(id));
    return absent === undefined ? null : nodeMissing(absent);
  }

  /** True when `candidate` is `id` itself or lies below it. */
  function within(candidate: Id | null, id: Id): boolean {
    for (let current = candidate; current !== null; current = nodes.get(current)?.parentId ?? null) {
      if (current === id) return true;
    }
    return false;
  }

  function nextIds(): { id: Id; remoteId: string } {
    nodeCounter += 1;
    return { id: `cld-${pad3(nodeCounter)}`, remoteId: String(102_400 + nodeCounter) };
  }

  function sortValue(node: Stored, sort: NonNullable<CloudQuery["sort"]>, sizes: Map<Id, number>): number {
    if (sort === "modified") return Date.parse(node.modifiedAt);
    return node.kind === "folder" ? (sizes.get(node.id) ?? 0) : node.size;
  }

  function setShared(nodeId: Id) {
    const node = nodes.get(nodeId);
    if (node) nodes.set(nodeId, { ...node, shared: shares.some((s) => s.nodeId === nodeId) });
  }

  const service: CloudService = {
    async list(query) {
      await wait(26);
      const parentId = query.parentId ?? null;
      if (parentId !== null && !nodes.has(parentId)) return err(nodeMissing(parentId));
      const search = query.search?.trim() ?? "";
      const kinds = query.kinds ?? [];
      const trashedOnly = query.trashedOnly === true;
      const transversal = search !== "" || query.favoritesOnly === true || trashedOnly || kinds.length > 0;
      const scope = transversal ? (parentId === null ? [...nodes.values()] : descendantsOf(parentId)) : childrenOf(parentId);
      const kept = scope.filter((n) => {
        if (n.trashed !== trashedOnly) return false;
        if (query.favoritesOnly && !n.favorite) return false;
        if (search !== "" && !matchesAllWords(n.name, search)) return false;
        if (kinds.length > 0 && (n.kind !== "file" || !kinds.includes(n.fileKind))) return false;
        // The trash shows what was thrown away, not the contents of a thrown-away folder.
        if (trashedOnly && search === "" && n.parentId !== null && nodes.get(n.parentId)?.trashed) return false;
        return true;
      });
      const sort = query.sort ?? "name";
      const direction = query.direction ?? (sort === "name" ? "asc" : "desc");
      const sign = direction === "asc" ? 1 : -1;
      const sizes = new Map<Id, number>();
      if (sort === "size") for (const n of kept) if (n.kind === "folder") sizes.set(n.id, folderSize(n));
      kept.sort((a, b) => {
        if (a.kind !== b.kind) return a.kind === "folder" ? -1 : 1;
        const byValue = sort === "name" ? COLLATEUR.compare(a.name, b.name) : sortValue(a, sort, sizes) - sortValue(b, sort, sizes);
        return byValue !== 0 ? sign * byValue : COLLATEUR.compare(a.name, b.name);
      });
      const limit = Math.min(LIMIT_MAX, Math.max(1, Math.trunc(query.limit ?? LIMIT_DEFAULT) || LIMIT_DEFAULT));
      let start = 0;
      if (query.cursor) {
        let decoded = "";
        try {
          decoded = atob(query.cursor);
        } catch {
          decoded = "";
        }
        const index = decoded.startsWith(CURSOR_PREFIX) ? kept.findIndex((n) => n.id === decoded.slice(CURSOR_PREFIX.length)) : -1;
        if (index < 0) {
          return err(
            validation(`Curseur inutilisable (${query.cursor})`, {
              userMessage: "La liste a changé depuis le chargement de cette page, actualisez-la.",
            }),
          );
        }
        start = index + 1;
      }
      const page = kept.slice(start, start + limit);
      const last = page[page.length - 1];
      return ok({
        items: page.map(answer),
        nextCursor: start + limit < kept.length && last ? btoa(`${CURSOR_PREFIX}${last.id}`) : null,
        total: kept.length,
      });
    },

    async getNode(nodeId) {
      await wait(26);
      const node = nodes.get(nodeId);
      return node ? ok(answer(node)) : err(nodeMissing(nodeId));
    },

    async breadcrumb(nodeId) {
      await wait(12);
      const node = nodes.get(nodeId);
      if (!node) return err(nodeMissing(nodeId));
      const chain: CloudNode[] = [];
      for (let current: Stored | undefined = node; current; current = current.parentId ? nodes.get(current.parentId) : undefined) {
        chain.unshift(answer(current));
      }
      return ok(chain);
    },

    async createFolder(parentId, name) {
      await wait(60);
      const checked = target(parentId);
      if (!checked.ok) return checked;
      if (!nomValide(name)) return err(validation(`Nom de dossier refusé (${name})`, { userMessage: "Ce nom de dossier n’est pas utilisable." }));
      const trimmed = name.trim();
      if (clashes(trimmed, parentId)) {
        return err(conflict(`Un élément se nomme déjà ${trimmed}`, { userMessage: "Un élément porte déjà ce nom à cet endroit." }));
      }
      const at = stamp();
      const owner = CLOUD_NODES[0]!.ownerId;
      const folder: Stored = {
        ...nextIds(),
        parentId,
        name: trimmed,
        kind: "folder",
        fileKind: "folder",
        size: 0,
        mimeType: FOLDER_MIME,
        modifiedAt: at,
        createdAt: at,
        favorite: false,
        shared: false,
        trashed: false,
        ownerId: owner,
      };
      nodes.set(folder.id, folder);
      return ok(answer(folder));
    },

    async rename(nodeId, name) {
      await wait(60);
      const node = nodes.get(nodeId);
      if (!node) return err(nodeMissing(nodeId));
      if (!nomValide(name)) return err(validation(`Nom refusé (${name})`, { userMessage: "Ce nom n’est pas utilisable." }));
      const trimmed = name.trim();
      if (clashes(trimmed, node.parentId, node.id)) {
        return err(conflict(`Un élément se nomme déjà ${trimmed}`, { userMessage: "Un élément porte déjà ce nom à cet endroit." }));
      }
      let renamed: Stored = { ...node, name: trimmed, modifiedAt: stamp() };
      if (node.kind === "file" && trimmed !== node.name) {
        const mimeType = mimeFromExtension(trimmed) ?? node.mimeType;
        renamed = { ...renamed, ...(mimeType ? { mimeType } : {}), fileKind: fileKindFromMime(mimeType, trimmed) };
      }
      nodes.set(nodeId, renamed);
      return ok(answer(renamed));
    },

    async move(nodeIds, parentId) {
      await wait(60);
      const checked = target(parentId);
      if (!checked.ok) return checked;
      const absent = allExist(nodeIds);
      if (absent) return err(absent);
      for (const id of nodeIds) {
        const node = nodes.get(id)!;
        if (within(parentId, id)) {
          return err(validation(`Déplacement circulaire refusé (${id})`, { userMessage: "Un dossier ne peut pas être déplacé dans lui-même." }));
        }
        if (node.parentId !== parentId && clashes(node.name, parentId)) {
          return err(
            conflict(`Un élément se nomme déjà ${node.name} dans la destination`, { userMessage: `« ${node.name} » existe déjà à la destination.` }),
          );
        }
      }
      const at = stamp();
      for (const id of nodeIds) nodes.set(id, { ...nodes.get(id)!, parentId, modifiedAt: at });
      return ok();
    },

    async copy(nodeIds, parentId) {
      await wait(60);
      const checked = target(parentId);
      if (!checked.ok) return checked;
      const absent = allExist(nodeIds);
      if (absent) return err(absent);
      const circular = nodeIds.find((id) => within(parentId, id));
      if (circular !== undefined) {
        return err(validation(`Copie circulaire refusée (${circular})`, { userMessage: "Un dossier ne peut pas être copié dans lui-même." }));
      }
      const at = stamp();
      const copyTree = (source: Stored, into: Id | null, name: string) => {
        const copied: Stored = { ...source, ...nextIds(), parentId: into, name, createdAt: at, favorite: false, shared: false, trashed: false };
        nodes.set(copied.id, copied);
        for (const child of childrenOf(source.id).filter((c) => !c.trashed)) copyTree(child, copied.id, child.name);
      };
      for (const id of nodeIds) {
        const source = nodes.get(id)!;
        copyTree(source, parentId, nomUnique(source.name, liveSiblingNames(parentId), now));
      }
      return ok();
    },

    async trash(nodeIds) {
      await wait(60);
      const absent = allExist(nodeIds);
      if (absent) return err(absent);
      for (const id of nodeIds) {
        for (const n of [nodes.get(id)!, ...descendantsOf(id)]) nodes.set(n.id, { ...n, trashed: true });
      }
      return ok();
    },

    async restore(nodeIds) {
      await wait(60);
      const absent = allExist(nodeIds);
      if (absent) return err(absent);
      for (const id of nodeIds) {
        const node = nodes.get(id)!;
        const home = node.parentId !== null ? nodes.get(node.parentId) : undefined;
        const parentId = home && !home.trashed ? node.parentId : null;
        const name = nomUnique(node.name, liveSiblingNames(parentId, id), now);
        nodes.set(id, { ...node, parentId, name, trashed: false });
        for (const n of descendantsOf(id)) nodes.set(n.id, { ...n, trashed: false });
      }
      return ok();
    },

    async deleteForever(nodeIds) {
      await wait(60);
      const absent = allExist(nodeIds);
      if (absent) return err(absent);
      const gone = new Set<Id>();
      for (const id of nodeIds) {
        if (!nodes.has(id)) continue;
        for (const n of [nodes.get(id)!, ...descendantsOf(id)]) gone.add(n.id);
      }
      for (const id of gone) nodes.delete(id);
      shares = shares.filter((s) => !gone.has(s.nodeId));
      return ok();
    },

    async setFavorite(nodeId, favorite) {
      await wait(24);
      const node = nodes.get(nodeId);
      if (!node) return err(nodeMissing(nodeId));
      nodes.set(nodeId, { ...node, favorite });
      return ok();
    },

    async upload({ parentId, file, onProgress, signal }) {
      const checked = target(parentId);
      if (!checked.ok) return checked;
      if (signal?.aborted) return err(cancelled("Envoi annulé avant le premier octet", { userMessage: "Envoi annulé." }));
      if (!nomValide(file.name)) {
        return err(validation(`Nom de fichier refusé (${file.name})`, { userMessage: "Ce nom de fichier n’est pas utilisable." }));
      }
      const size = file.size;
      onProgress?.(0, size);
      for (let step = 1; step <= UPLOAD_STEPS; step += 1) {
        await wait(34);
        if (signal?.aborted) return err(cancelled(`Envoi de ${file.name} annulé`, { userMessage: "Envoi annulé." }));
        onProgress?.(Math.min(size, Math.round((size * step) / UPLOAD_STEPS)), size);
      }
      // The destination may have gone while the steps ran.
      const again = target(parentId);
      if (!again.ok) return again;
      const name = nomUnique(file.name, liveSiblingNames(parentId), now);
      const mimeType = file.type || mimeFromExtension(name) || "application/octet-stream";
      const at = stamp();
      const created: Stored = {
        ...nextIds(),
        parentId,
        name,
        kind: "file",
        fileKind: fileKindFromMime(mimeType, name),
        size,
        mimeType,
        modifiedAt: at,
        createdAt: at,
        favorite: false,
        shared: false,
        trashed: false,
        ownerId: CLOUD_NODES[0]!.ownerId,
      };
      nodes.set(created.id, created);
      return ok(answer(created));
    },

    async uploadOnly(input) {
      const sent = await service.upload(input);
      return sent.ok ? ok("sent" as const) : sent;
    },

    async downloadUrl(nodeId) {
      await wait(18);
      const node = nodes.get(nodeId);
      if (!node) return err(nodeMissing(nodeId));
      if (node.kind === "folder") {
        return err(validation(`Téléchargement d’un dossier demandé (${nodeId})`, { userMessage: "Un dossier ne se télécharge pas directement." }));
      }
      const text = [
        "NorvelSuite — mode démonstration",
        "",
        `Fichier : ${node.name}`,
        `Emplacement : ${pathOf(node)}`,
        `Taille annoncée : ${formatBytes(node.size)}`,
        `Dernière modification : ${node.modifiedAt}`,
        "",
        "Ce document ne contient aucune donnée réelle.",
      ].join("\n");
      return ok(`data:text/plain;charset=utf-8,${encodeURIComponent(text)}`);
    },

    async previewUrl(nodeId, size = "md") {
      await wait(18);
      const node = nodes.get(nodeId);
      if (!node) return err(nodeMissing(nodeId));
      return ok(node.kind === "file" && isPreviewable(node.fileKind) ? previewSvg(node.name, size) : null);
    },

    async listShares(nodeId) {
      await wait(26);
      if (!nodes.has(nodeId)) return err(nodeMissing(nodeId));
      return ok(
        shares
          .filter((s) => s.nodeId === nodeId)
          .sort((a, b) => b.createdAt.localeCompare(a.createdAt))
          .map((s) => ({ ...s })),
      );
    },

    async createShare(input) {
      await wait(60);
      const node = nodes.get(input.nodeId);
      if (!node) return err(nodeMissing(input.nodeId));
      if (node.trashed) {
        return err(validation(`Partage d’un élément en corbeille (${node.id})`, { userMessage: "Un élément en corbeille ne peut pas être partagé." }));
      }
      if (input.kind === "user" && !input.targetUserId) {
        return err(validation("Destinataire manquant", { userMessage: "Choisissez la personne avec qui partager." }));
      }
      if (input.permission === "upload" && node.kind === "file") {
        return err(validation("Dépôt demandé sur un fichier", { userMessage: "Le dépôt de fichiers ne s’active que sur un dossier." }));
      }
      let expiresAt: string | null = null;
      if (input.expiresAt !== undefined) {
        const at = Date.parse(input.expiresAt);
        if (Number.isNaN(at)) {
          return err(validation(`Date d’expiration illisible (${input.expiresAt})`, { userMessage: "La date d’expiration n’est pas valide." }));
        }
        if (at <= now()) return err(validation("Expiration dans le passé", { userMessage: "La date d’expiration doit être future." }));
        expiresAt = new Date(at).toISOString();
      }
      shareCounter += 1;
      const token = `${now().toString(36)}${shareCounter.toString(36).padStart(2, "0")}`;
      const share: Share = {
        id: `shr-${pad3(shareCounter)}`,
        nodeId: node.id,
        kind: input.kind,
        ...(input.kind === "link" ? { url: `${DEMO_SHARE_BASE}/s/${token}` } : {}),
        ...(input.targetUserId ? { targetUserId: input.targetUserId } : {}),
        permission: input.permission,
        passwordProtected: (input.password ?? "") !== "",
        expiresAt,
        downloadCount: 0,
        createdAt: stamp(),
      };
      shares.push(share);
      setShared(node.id);
      return ok({ ...share });
    },

    async revokeShare(shareId) {
      await wait(60);
      const share = shares.find((s) => s.id === shareId);
      if (!share) return err(notFound(`Partage introuvable (${shareId})`, { userMessage: "Ce partage a déjà été révoqué." }));
      shares = shares.filter((s) => s.id !== shareId);
      setShared(share.nodeId);
      return ok();
    },

    async usage(): Promise<Result<StorageUsage>> {
      await wait(26);
      const byKind: Partial<Record<FileKind, number>> = {};
      let used = 0;
      for (const n of nodes.values()) {
        if (n.kind !== "file") continue;
        used += n.size;
        byKind[n.fileKind] = (byKind[n.fileKind] ?? 0) + n.size;
      }
      return ok({ used, quota: CLOUD_QUOTA, byKind });
    },
  };
  return service;
}
