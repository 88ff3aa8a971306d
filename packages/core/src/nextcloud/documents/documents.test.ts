// The documents service against the project's test cloud server's direct-editing interface.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startCloudPeer, reach, type CloudPeer } from "../../../../../tests/servers/cloud/peer";
import { COLLABORA_ODF_EDITING, ONLYOFFICE_EDITING } from "../../../../../tests/servers/cloud/ocs.mjs";
import type { DirectEditing } from "../../../../../tests/servers/cloud/server.mjs";
import type { DocumentsService } from "../../ports/documents";
import { createNextcloudCloudService } from "../cloud/service";
import { AUCUN_SUPPORT, createNextcloudDocumentsService, editeurPour } from "./service";

let peer: CloudPeer;
let documents: DocumentsService;

beforeAll(async () => {
  peer = await startCloudPeer({ users: [{ id: "anne", password: "mot-de-passe-anne" }] });
  documents = createNextcloudDocumentsService(peer.client("anne"));
});
afterAll(() => peer.close());
afterEach(() => {
  peer.server.setDirectEditing(ONLYOFFICE_EDITING);
  peer.server.clearFailures();
  peer.server.clearRequests();
});

function value<T>(result: { ok: true; value: T } | { ok: false; error: { message: string } }): T {
  if (!result.ok) throw new Error(result.error.message);
  return result.value;
}

const editor = (id: string, name: string, mimetypes: string[] = ["application/x-a"]) => ({
  id,
  name,
  mimetypes,
  optionalMimetypes: ["application/pdf"],
  secure: false,
});

describe("support", () => {
  const cases: { name: string; editing: DirectEditing | null; expected: Record<string, unknown> }[] = [
    {
      name: "ONLYOFFICE with its three creators",
      editing: ONLYOFFICE_EDITING,
      expected: {
        editable: true,
        provider: "onlyoffice",
        editorName: "ONLYOFFICE",
        creators: ["docx", "xlsx", "pptx"],
      },
    },
    {
      name: "richdocuments before onlyoffice is Collabora",
      editing: {
        editors: { a: editor("richdocuments", "Nextcloud Office"), b: editor("onlyoffice", "ONLYOFFICE") },
        creators: {},
      },
      expected: { editable: true, provider: "collabora", editorName: "Nextcloud Office", creators: [] },
    },
    {
      name: "an editor keyed but without id, nor name",
      editing: {
        editors: { collabora: { ...editor("", ""), id: undefined, name: undefined } as never },
        creators: { c: { id: "", editor: "", name: "", extension: ".odt", mimetypes: [] } },
      },
      expected: { editable: true, provider: "collabora", editorName: "collabora", creators: ["odt"] },
    },
    {
      name: "neither editor is the record without support",
      editing: { editors: { text: editor("text", "Text") }, creators: {} },
      expected: AUCUN_SUPPORT as unknown as Record<string, unknown>,
    },
    { name: "no direct-editing interface (404)", editing: null, expected: AUCUN_SUPPORT as unknown as Record<string, unknown> },
  ];
  it.each(cases)("$name", async ({ editing, expected }) => {
    peer.server.setDirectEditing(editing);
    const support = value(await documents.support());
    if (expected === (AUCUN_SUPPORT as unknown)) {
      expect(support).toEqual(AUCUN_SUPPORT);
      expect(support.missing).toContain("ONLYOFFICE");
      return;
    }
    const { creators, ...rest } = expected;
    expect(support).toMatchObject({ ...rest, missing: null });
    expect(support.creators.map((c) => c.extension)).toEqual(creators);
  });

  it("keeps the editor's types then its optional ones, and each editor apart", async () => {
    const support = value(await documents.support());
    expect(support.mimeTypes.slice(-2)).toEqual(["text/plain", "text/csv"]);
    expect(support.editors).toEqual([
      {
        id: "onlyoffice",
        name: "ONLYOFFICE",
        mimeTypes: ONLYOFFICE_EDITING.editors["onlyoffice"]!.mimetypes,
        optionalMimeTypes: ONLYOFFICE_EDITING.editors["onlyoffice"]!.optionalMimetypes,
      },
    ]);
    expect(support.creators[0]).toEqual({
      id: "onlyoffice_docx",
      editorId: "onlyoffice",
      name: "Document",
      extension: "docx",
      mimeTypes: ["application/vnd.openxmlformats-officedocument.wordprocessingml.document"],
    });
  });

  it("lists no creator without extension, nor one of another editor", async () => {
    peer.server.setDirectEditing({
      editors: { onlyoffice: editor("onlyoffice", "ONLYOFFICE"), text: editor("text", "Text") },
      creators: {
        vide: { id: "vide", editor: "onlyoffice", name: "Vide", extension: "", mimetypes: [] },
        texte: { id: "texte", editor: "text", name: "Texte", extension: "md", mimetypes: [] },
        docx: { id: "docx", editor: "onlyoffice", name: "Document", extension: "docx", mimetypes: [] },
      },
    });
    expect(value(await documents.support()).creators.map((c) => c.id)).toEqual(["docx"]);
  });

  it("a server that answers 503 is a failure, not a server without editing", async () => {
    peer.server.failNext({ path: "/directEditing", status: 503, times: 3 });
    const answer = await documents.support();
    expect(answer.ok).toBe(false);
    if (!answer.ok) expect(answer.error.code).toBe("upstream_unavailable");
  });
});

describe("editing addresses", () => {
  it("opens a file by its id and path; the address shows its editor once", async () => {
    peer.server.seed("anne", "/Rapports/bilan 2026.docx", { content: "PK" });
    const node = await reach(createNextcloudCloudService(peer.client("anne")), "/Rapports/bilan 2026.docx");
    peer.server.clearRequests();
    const url = value(await documents.editUrl({ path: "Rapports/bilan 2026.docx/", fileId: node.id, editorId: "onlyoffice" }));
    const sent = new URL(peer.server.url + peer.server.requests[0]!.path);
    expect(Object.fromEntries(sent.searchParams)).toMatchObject({
      path: "/Rapports/bilan 2026.docx",
      fileId: node.id,
      editorId: "onlyoffice",
    });
    const page = await peer.client("anne").request({ method: "GET", path: new URL(url).pathname });
    expect(page.ok && page.value.text).toContain("bilan 2026.docx");
  });

  it("an id that is not all digits is not sent: the path suffices", async () => {
    peer.server.seed("anne", "/note.docx", { content: "PK" });
    value(await documents.editUrl({ path: "/note.docx", fileId: "dav:/files/anne/note.docx" }));
    const sent = new URL(peer.server.url + peer.server.requests[0]!.path);
    expect([...sent.searchParams.keys()].filter((key) => key !== "format")).toEqual(["path"]);
  });

  it("a file that does not exist is the server's refusal", async () => {
    const answer = await documents.editUrl({ path: "/absent.docx" });
    expect(answer.ok || answer.error.code).toBe("forbidden");
  });

  // The server picks an editor alone only among default types: an optional one must be named.
  const opens = [
    { name: "an .odt ONLYOFFICE holds only as optional", editing: ONLYOFFICE_EDITING, file: "/compte rendu.odt", editor: "onlyoffice" },
    { name: "a .csv ONLYOFFICE holds only as optional", editing: ONLYOFFICE_EDITING, file: "/chiffres.csv", editor: "onlyoffice" },
    { name: "a PDF Collabora holds only as optional", editing: COLLABORA_ODF_EDITING, file: "/plan.pdf", editor: "richdocuments" },
    { name: "a .md Collabora holds only as optional", editing: COLLABORA_ODF_EDITING, file: "/notes.md", editor: "richdocuments" },
    { name: "a .docx ONLYOFFICE holds as default", editing: ONLYOFFICE_EDITING, file: "/bilan.docx", editor: "onlyoffice" },
  ];
  it.each(opens)("$name: refused without editorId unless default, opened with it", async ({ editing, file, editor }) => {
    peer.server.setDirectEditing(editing);
    peer.server.seed("anne", file, { content: "x" });
    const node = await reach(createNextcloudCloudService(peer.client("anne")), file);
    const support = value(await documents.support());
    const chosen = editeurPour(support, node.mimeType);
    expect(chosen?.id).toBe(editor);
    const alone = await documents.editUrl({ path: file, fileId: node.id });
    const isDefault = support.editors.some((e) => e.mimeTypes.includes(node.mimeType!));
    expect(alone.ok).toBe(isDefault);
    if (!alone.ok) expect(alone.error).toMatchObject({ code: "forbidden", details: { reason: "Failed to open file: No default editor found for files mimetype" } });
    expect(value(await documents.editUrl({ path: file, fileId: node.id, editorId: chosen!.id }))).toMatch(/\/directEditing\/[0-9a-f]+$/);
  });

  it("a type no editor announces has no editor to name", async () => {
    peer.server.seed("anne", "/archive.zip", { content: "PK" });
    const node = await reach(createNextcloudCloudService(peer.client("anne")), "/archive.zip");
    expect(editeurPour(value(await documents.support()), node.mimeType)).toBeUndefined();
    expect(editeurPour(AUCUN_SUPPORT, "application/pdf")).toBeUndefined();
  });
});

describe("creation", () => {
  const creates = () => peer.server.requests.filter((r) => r.path.includes("/directEditing/create"));

  it("takes the name, then rank 2, then rank 3, never a fourth", async () => {
    const first = value(await documents.create({ folderPath: "/", name: "Nouveau document", creatorId: "onlyoffice_docx" }));
    expect(first.path).toBe("/Nouveau document.docx");
    expect(first.url).toMatch(/\/apps\/files\/directEditing\/[0-9a-f]+$/);
    expect(value(await documents.create({ folderPath: "", name: "Nouveau document", creatorId: "onlyoffice_docx" })).path).toBe(
      "/Nouveau document (2).docx",
    );
    peer.server.clearRequests();
    expect(value(await documents.create({ folderPath: "", name: "Nouveau document", creatorId: "onlyoffice_docx" })).path).toBe(
      "/Nouveau document (3).docx",
    );
    expect(creates()).toHaveLength(3);
    peer.server.clearRequests();
    const fourth = await documents.create({ folderPath: "", name: "Nouveau document", creatorId: "onlyoffice_docx" });
    expect(fourth.ok || fourth.error.code).toBe("forbidden");
    expect(creates()).toHaveLength(3);
    expect(peer.server.find("anne", "/Nouveau document (4).docx")).toBeUndefined();
  });

  it("Collabora set up for ODF offers its ODF creators", async () => {
    peer.server.setDirectEditing(COLLABORA_ODF_EDITING);
    const support = value(await documents.support());
    expect(support.creators.map((c) => c.extension)).toEqual(["odt", "ods", "odp"]);
    const made = value(await documents.create({ folderPath: "", name: "Compte rendu", creatorId: "richdocuments_odt" }));
    expect(made.path).toBe("/Compte rendu.odt");
  });

  it("creates in a folder", async () => {
    peer.server.seed("anne", "/Équipe", { folder: true });
    const made = value(await documents.create({ folderPath: "/Équipe/", name: "Budget", creatorId: "onlyoffice_xlsx" }));
    expect(made.path).toBe("/Équipe/Budget.xlsx");
    expect(peer.server.find("anne", "/Équipe/Budget.xlsx")?.kind).toBe("file");
  });

  it("a failure other than a refusal tries no other name", async () => {
    peer.server.failNext({ path: "/directEditing/create", status: 503 });
    const answer = await documents.create({ folderPath: "", name: "Essai", creatorId: "onlyoffice_docx" });
    expect(answer.ok || answer.error.code).toBe("upstream_unavailable");
    expect(creates()).toHaveLength(1);
  });

  const refusals = [
    { name: "an empty name", input: { name: "  ", creatorId: "onlyoffice_docx" }, editing: ONLYOFFICE_EDITING, code: "validation", user: "Donnez un nom au document." },
    { name: "an unknown creator", input: { name: "X", creatorId: "inconnu" }, editing: ONLYOFFICE_EDITING, code: "not_implemented", user: "Ce type de document ne peut pas être créé sur ce serveur." },
    { name: "a server without editing", input: { name: "X", creatorId: "onlyoffice_docx" }, editing: null, code: "not_implemented", user: AUCUN_SUPPORT.missing },
  ];
  it.each(refusals)("refuses $name before any creation", async ({ input, editing, code, user }) => {
    peer.server.setDirectEditing(editing);
    const answer = await documents.create({ folderPath: "", ...input });
    expect(answer.ok).toBe(false);
    if (!answer.ok) expect(answer.error).toMatchObject({ code, userMessage: user });
    expect(creates()).toHaveLength(0);
  });
});
