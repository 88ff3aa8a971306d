// The documents service against the project's test cloud server's direct-editing interface.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startCloudPeer, reach, type CloudPeer } from "../../../../../tests/servers/cloud/peer";
import { ONLYOFFICE_EDITING } from "../../../../../tests/servers/cloud/ocs.mjs";
import type { DirectEditing } from "../../../../../tests/servers/cloud/server.mjs";
import type { DocumentsService } from "../../ports/documents";
import { createNextcloudCloudService } from "../cloud/service";
import { AUCUN_SUPPORT, createNextcloudDocumentsService } from "./service";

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

  it("keeps the editor's types then its optional ones", async () => {
    const support = value(await documents.support());
    expect(support.mimeTypes.slice(-3)).toEqual(["application/pdf", "text/plain", "text/csv"]);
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
    expect(answer.ok || answer.error.code).toBe("not_found");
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
