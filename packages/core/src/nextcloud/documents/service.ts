// The DocumentsService of a signed-in account: asks the server's direct-editing interface whether
// an editor is installed, and for one-time editing addresses. It never holds the editor's secret.
import { appError, err, ok, type Result } from "@norvel/types";
import type {
  DocumentCreator,
  DocumentEditor,
  DocumentsProvider,
  DocumentsService,
  DocumentsSupport,
  NewDocument,
  NewDocumentInput,
  OpenDocumentInput,
} from "../../ports/documents";
import type { NextcloudClient } from "../client";

export const RACINE = "/ocs/v2.php/apps/files/api/v1/directEditing";

export const AUCUN_SUPPORT: DocumentsSupport = Object.freeze({
  editable: false,
  provider: null,
  editorName: null,
  mimeTypes: Object.freeze([]) as readonly string[],
  editors: Object.freeze([]) as readonly DocumentEditor[],
  creators: Object.freeze([]) as readonly DocumentCreator[],
  missing:
    "L’édition des documents demande l’application ONLYOFFICE dans NorvelCloud. Le serveur de documents existe déjà ; il ne lui manque que cette application, à installer depuis le magasin d’applications de Nextcloud, puis à relier au serveur de documents.",
});

/** A taken name is refused like any impossible creation, so only this many names are tried. */
const ESSAIS_CREATION = 3;

type Fiche = Readonly<Record<string, unknown>>;

function fiche(value: unknown): Fiche | null {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fiche) : null;
}

function texte(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

function textes(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

/** The server's maps in the order it gives them; anything but an object is an empty map. */
function entrees(value: unknown): [string, Fiche][] {
  const map = fiche(value);
  if (!map) return [];
  return Object.entries(map).flatMap(([key, item]) => {
    const record = fiche(item);
    return record ? [[key, record] as [string, Fiche]] : [];
  });
}

function fournisseurDe(id: string): DocumentsProvider | null {
  const lower = id.toLowerCase();
  if (lower.includes("onlyoffice")) return "onlyoffice";
  // Collabora registers under its application's name.
  if (lower.includes("richdocuments") || lower.includes("collabora")) return "collabora";
  return null;
}

/** What the support answer says, read as it comes: any shape the server sends is tolerated. */
export function lireSupport(data: unknown): DocumentsSupport {
  const answer = fiche(data);
  const editors: DocumentEditor[] = [];
  let choisi: { id: string; provider: DocumentsProvider; name: string } | null = null;
  for (const [key, editor] of entrees(answer?.editors)) {
    const id = texte(editor.id) ?? key;
    const name = texte(editor.name) ?? id;
    editors.push({ id, name, mimeTypes: textes(editor.mimetypes), optionalMimeTypes: textes(editor.optionalMimetypes) });
    const provider = fournisseurDe(id);
    if (provider && !choisi) choisi = { id, provider, name };
  }
  if (!choisi) return AUCUN_SUPPORT;
  const editorId = choisi.id;
  const creators: DocumentCreator[] = [];
  for (const [key, creator] of entrees(answer?.creators)) {
    const extension = (texte(creator.extension) ?? "").replace(/^\./, "");
    if (extension === "") continue;
    const id = texte(creator.id) ?? key;
    const owner = texte(creator.editor) ?? editorId;
    if (owner !== editorId) continue;
    creators.push({ id, editorId: owner, name: texte(creator.name) ?? id, extension, mimeTypes: textes(creator.mimetypes) });
  }
  const mimeTypes = new Set(editors.flatMap((editor) => [...editor.mimeTypes, ...editor.optionalMimeTypes]));
  return { editable: true, provider: choisi.provider, editorName: choisi.name, mimeTypes: [...mimeTypes], editors, creators, missing: null };
}

/**
 * The editor to name when opening a file of this type: the server picks one alone only among
 * default types (and refuses otherwise), so the one to send is the first that holds the type as
 * default, else the first that holds it as optional; none: the file cannot be opened here.
 */
export function editeurPour(support: DocumentsSupport | undefined, mimeType: string | undefined): DocumentEditor | undefined {
  if (!support?.editable || !mimeType) return undefined;
  return (
    support.editors.find((editor) => editor.mimeTypes.includes(mimeType)) ??
    support.editors.find((editor) => editor.optionalMimeTypes.includes(mimeType))
  );
}

function sansBords(path: string): string {
  return path.replace(/^\/+|\/+$/g, "");
}

/** The editing address of an answer; none is the server's fault, not the user's. */
function adresseDe(data: unknown, path: string): Result<string> {
  const url = texte(fiche(data)?.url);
  if (url !== null) return ok(url);
  return err(
    appError("upstream_unavailable", `Adresse d’édition absente de la réponse ${path}`, {
      userMessage: "Le serveur n’a pas renvoyé d’adresse d’édition.",
    }),
  );
}

export function createNextcloudDocumentsService(client: NextcloudClient): DocumentsService {
  async function support(): Promise<Result<DocumentsSupport>> {
    const answer = await client.ocs(RACINE);
    if (!answer.ok) {
      // Only a server without the interface is a server without editing: an unreachable one
      // is a failure, which the query layer tries again.
      return answer.error.code === "not_found" ? ok(AUCUN_SUPPORT) : answer;
    }
    return ok(lireSupport(answer.value));
  }

  async function editUrl(input: OpenDocumentInput): Promise<Result<string>> {
    const path = `/${sansBords(input.path)}`;
    const params = new URLSearchParams({ path });
    // An id of the form "dav:…" would make the request fail where the path suffices.
    if (input.fileId !== undefined && /^\d+$/.test(input.fileId)) params.set("fileId", input.fileId);
    if (input.editorId !== undefined) params.set("editorId", input.editorId);
    const answer = await client.ocs(`${RACINE}/open?${params.toString()}`, { method: "POST" });
    return answer.ok ? adresseDe(answer.value, path) : answer;
  }

  async function create(input: NewDocumentInput): Promise<Result<NewDocument>> {
    const name = input.name.trim();
    if (name === "") {
      return err(appError("validation", "Nom de document vide", { userMessage: "Donnez un nom au document." }));
    }
    const known = await support();
    if (!known.ok) return known;
    const creator = known.value.creators.find((item) => item.id === input.creatorId);
    if (!creator) {
      return err(
        appError("not_implemented", `Créateur inconnu : ${input.creatorId}`, {
          userMessage: known.value.missing ?? "Ce type de document ne peut pas être créé sur ce serveur.",
        }),
      );
    }
    const folder = sansBords(input.folderPath);
    let answer: Result<unknown> = err(appError("unknown", "Aucune tentative de création"));
    let path = "";
    for (let rank = 1; rank <= ESSAIS_CREATION; rank += 1) {
      const candidate = rank === 1 ? name : `${name} (${rank})`;
      path = `/${folder === "" ? "" : `${folder}/`}${candidate}.${creator.extension}`;
      const params = new URLSearchParams({ path, editorId: creator.editorId, creatorId: creator.id });
      answer = await client.ocs(`${RACINE}/create?${params.toString()}`, { method: "POST" });
      // A taken name is a refusal; anything else (a time-out that may have created the file, an
      // ended session) is not a reason to create another name.
      if (answer.ok || answer.error.code !== "forbidden") break;
    }
    // After three refusals the last one is the accurate answer.
    if (!answer.ok) return answer;
    const url = adresseDe(answer.value, path);
    return url.ok ? ok({ path, url: url.value }) : url;
  }

  return { support, editUrl, create };
}
