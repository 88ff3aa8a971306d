// @vitest-environment jsdom
// The documents screen over recorded services: listing by kind, opening and creating in the
// server's editor, and what it says when the server has no editor.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AUCUN_SUPPORT, type DocumentsSupport } from "@norvel/core";
import { appError, err, type CloudNode } from "@norvel/types";
import { useNavigation } from "../../app/navigation";
import { nodeOf, ok, page, refused, renderScreen } from "../screen-test-support";
import { DocsModule } from "./index";

afterEach(cleanup);
beforeEach(() => act(() => useNavigation.getState().forgetPlaces()));

const DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

const fichier = (id: string, name: string, extra: Partial<CloudNode> = {}): CloudNode =>
  nodeOf(id, name, { path: `/Rapports/${name}`, size: 2048, mimeType: DOCX, modifiedAt: "2025-03-04T10:00:00Z", ...extra });

const ONLYOFFICE: DocumentsSupport = {
  editable: true,
  provider: "onlyoffice",
  editorName: "ONLYOFFICE",
  mimeTypes: [DOCX],
  editors: [{ id: "onlyoffice", name: "ONLYOFFICE", mimeTypes: [DOCX], optionalMimeTypes: [] }],
  creators: [
    { id: "onlyoffice_docx", editorId: "onlyoffice", name: "Document", extension: "docx", mimeTypes: [DOCX] },
    { id: "onlyoffice_pdf", editorId: "onlyoffice", name: "PDF", extension: "pdf", mimeTypes: ["application/pdf"] },
  ],
  missing: null,
};

function show(kind: string | null, documents: Record<string, (...args: never[]) => unknown>, items: CloudNode[] = []) {
  act(() => useNavigation.getState().navigate(kind === null ? { module: "docs" } : { module: "docs", params: { kind } }));
  return renderScreen(<DocsModule />, {
    cloud: { list: async () => page(items) },
    documents: { support: async () => ok(ONLYOFFICE), ...documents },
  });
}

describe("documents screen", () => {
  it("lists the kind's files across the cloud and opens one in the editor on double click", async () => {
    const dossier = fichier("d1", "Rapports", { kind: "folder", fileKind: "folder" });
    const r = show(null, { editUrl: async () => ok("https://cloud.test/apps/files/directEditing/abc") }, [
      dossier,
      fichier("42", "bilan.docx"),
    ]);
    const tile = await screen.findByTitle("Ouvrir bilan.docx dans ONLYOFFICE");
    expect(r.callsTo("cloud", "list")).toEqual([[{ kinds: ["document", "text"], sort: "modified", direction: "desc", limit: 200 }]]);
    expect(screen.getByText("Documents récents")).toBeTruthy();
    expect(screen.queryByText("Rapports")).toBeNull();
    expect(tile.textContent).toMatch(/4 mars 2025 · 2\s*ko/);
    expect(screen.getByText("Retrouvez, ouvrez et modifiez vos documents.")).toBeTruthy();
    fireEvent.doubleClick(tile);
    await waitFor(() => expect(r.openExternal).toHaveBeenCalledWith("https://cloud.test/apps/files/directEditing/abc"));
    expect(r.callsTo("documents", "editUrl")).toEqual([[{ path: "/Rapports/bilan.docx", fileId: "42", editorId: "onlyoffice" }]]);
    // The notice says what is still to come, and which engine it needs.
    expect(screen.getByText("Les commentaires et l’historique des versions restent à brancher.")).toBeTruthy();
    expect(screen.getByText(/Service requis.*moteur collaboratif/)).toBeTruthy();
  });

  it("creates a document named by its button in the root, opens it and says so", async () => {
    const r = show("docs", { create: async () => ok({ path: "/Nouveau document (2).docx", url: "https://cloud.test/e/1" }) });
    fireEvent.click(await screen.findByRole("button", { name: "Nouveau document" }));
    await screen.findByText("Document créé");
    expect(screen.getByText("/Nouveau document (2).docx")).toBeTruthy();
    expect(r.callsTo("documents", "create")).toEqual([[{ folderPath: "", name: "Nouveau document", creatorId: "onlyoffice_docx" }]]);
    expect(r.openExternal).toHaveBeenCalledWith("https://cloud.test/e/1");
  });

  it("says a document refused by the browser is created all the same, and makes no second one", async () => {
    const r = show("docs", { create: async () => ok({ path: "/Nouveau document.docx", url: "https://cloud.test/e/1" }) });
    r.openExternal.mockRejectedValueOnce(new Error("Aucun navigateur n’est configuré."));
    fireEvent.click(await screen.findByRole("button", { name: "Nouveau document" }));
    await screen.findByText("Document créé, mais pas ouvert");
    expect(screen.getByText(/\/Nouveau document\.docx est créé, mais le navigateur ne l’a pas ouvert \(Aucun navigateur n’est configuré\.\)/)).toBeTruthy();
    expect(screen.queryByText("Impossible de créer ce document")).toBeNull();
    expect(r.callsTo("documents", "create")).toHaveLength(1);
  });

  it("shows why a creation or an opening failed", async () => {
    const r = show("docs", {
      create: async () => refused("forbidden", "Vous n’avez pas le droit de créer ce fichier."),
      editUrl: async () => refused("upstream_unavailable", "Le serveur n’a pas renvoyé d’adresse d’édition."),
    }, [fichier("42", "bilan.docx")]);
    fireEvent.click(await screen.findByRole("button", { name: "Nouveau document" }));
    await screen.findByText("Impossible de créer ce document");
    expect(screen.getByText("Vous n’avez pas le droit de créer ce fichier.")).toBeTruthy();
    fireEvent.keyDown(screen.getByTitle("Ouvrir bilan.docx dans ONLYOFFICE"), { key: "Enter" });
    await screen.findByText("Impossible d’ouvrir ce document");
    expect(screen.getByText("Le serveur n’a pas renvoyé d’adresse d’édition.")).toBeTruthy();
    expect(r.openExternal).not.toHaveBeenCalled();
  });

  it("shows the server's own reason under the French sentence", async () => {
    const said = "Failed to open file: No default editor found for files mimetype";
    show("docs", {
      editUrl: async () =>
        err(appError("forbidden", `403 sur OCS — ${said}`, { userMessage: "Vous n’avez pas les droits nécessaires sur cet élément.", details: { status: 403, serverMessage: said } })),
    }, [fichier("42", "bilan.docx")]);
    fireEvent.doubleClick(await screen.findByTitle("Ouvrir bilan.docx dans ONLYOFFICE"));
    await screen.findByText("Impossible d’ouvrir ce document");
    const description = screen.getByText((text) => text.startsWith("Vous n’avez pas les droits nécessaires sur cet élément."));
    expect(description.textContent).toBe(`Vous n’avez pas les droits nécessaires sur cet élément.\n${said}`);
  });

  it("without an editor: the other sentence, no button, inert tiles and the administrator's step", async () => {
    const r = show("sheet", { support: async () => ok(AUCUN_SUPPORT) }, [
      fichier("7", "budget.xlsx", { fileKind: "spreadsheet", mimeType: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" }),
    ]);
    await screen.findByText("L’édition dans NorvelSheet");
    expect(screen.getByText(AUCUN_SUPPORT.missing!)).toBeTruthy();
    expect(screen.getByText(/Service requis.*moteur d’édition côté serveur/)).toBeTruthy();
    expect(screen.getByText("Retrouvez vos tableurs. L’édition demande une action côté serveur.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Nouveau classeur" })).toBeNull();
    const tile = screen.getByTitle("budget.xlsx");
    expect(tile.getAttribute("aria-disabled")).toBe("true");
    fireEvent.doubleClick(tile);
    expect(r.callsTo("documents", "editUrl")).toEqual([]);
  });

  it.each([
    { types: ["application/pdf"], optional: [], opens: true },
    { types: [DOCX], optional: ["application/pdf"], opens: true },
    { types: [DOCX], optional: [], opens: false },
  ])("a PDF opens only when the editor announces its type ($types, optional $optional)", async ({ types, optional, opens }) => {
    const support = { ...ONLYOFFICE, mimeTypes: [...types, ...optional], editors: [{ id: "onlyoffice", name: "ONLYOFFICE", mimeTypes: types, optionalMimeTypes: optional }] };
    const r = show("pdf", { support: async () => ok(support) }, [fichier("9", "plan.pdf", { fileKind: "pdf", mimeType: "application/pdf" })]);
    await screen.findByText("NorvelPDF");
    await screen.findByText(/Service requis.*moteur PDF/);
    expect(r.callsTo("cloud", "list")[0]).toEqual([{ kinds: ["pdf"], sort: "modified", direction: "desc", limit: 200 }]);
    // A PDF is never created empty, even when a creator makes one.
    expect(screen.queryAllByRole("button").map((b) => b.textContent)).not.toContain("PDF");
    expect(screen.getByTitle(opens ? "Ouvrir plan.pdf dans ONLYOFFICE" : "plan.pdf")).toBeTruthy();
  });

  it("names the editor that announced the type, and offers a creator of the kind's other format", async () => {
    const ODT = "application/vnd.oasis.opendocument.text";
    const collabora: DocumentsSupport = {
      ...ONLYOFFICE,
      provider: "collabora",
      editorName: "Nextcloud Office",
      mimeTypes: [DOCX, "text/markdown"],
      editors: [
        { id: "richdocuments", name: "Nextcloud Office", mimeTypes: [ODT], optionalMimeTypes: ["text/markdown"] },
        { id: "text", name: "Texte", mimeTypes: ["text/markdown"], optionalMimeTypes: [] },
      ],
      creators: [{ id: "richdocuments_odt", editorId: "richdocuments", name: "Document", extension: "odt", mimeTypes: [ODT] }],
    };
    const r = show("docs", {
      support: async () => ok(collabora),
      editUrl: async () => ok("https://cloud.test/e/2"),
      create: async () => ok({ path: "/Nouveau document.odt", url: "https://cloud.test/e/3" }),
    }, [fichier("5", "notes.md", { fileKind: "text", mimeType: "text/markdown" }), fichier("6", "vieux.docx")]);
    // A default type wins over an optional one of an earlier editor.
    fireEvent.doubleClick(await screen.findByTitle("Ouvrir notes.md dans Texte"));
    await waitFor(() => expect(r.callsTo("documents", "editUrl")).toEqual([[{ path: "/Rapports/notes.md", fileId: "5", editorId: "text" }]]));
    // No editor holds .docx at all here: the tile stays inert.
    expect(screen.getByTitle("vieux.docx").getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Nouveau document" }));
    await screen.findByText("Document créé");
    expect(r.callsTo("documents", "create")).toEqual([[{ folderPath: "", name: "Nouveau document", creatorId: "richdocuments_odt" }]]);
  });

  it("empty: the kind's own words and a way to the cloud drive", async () => {
    show("slide", {});
    await screen.findByText("Aucun document dans NorvelSlide");
    expect(screen.getByText("Déposez un document dans votre Cloud : il apparaîtra ici automatiquement.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Ouvrir Cloud" }));
    expect(useNavigation.getState().current.module).toBe("cloud");
  });

  it("a failed listing shows its error and a retry, never the empty state", async () => {
    let attempts = 0;
    act(() => useNavigation.getState().navigate({ module: "docs" }));
    renderScreen(<DocsModule />, {
      cloud: { list: async () => (++attempts === 1 ? refused("network", "Le serveur ne répond pas.") : page([fichier("1", "a.docx")])) },
      documents: { support: async () => refused("upstream_unavailable", "Indisponible") },
    });
    await screen.findByText("Vos documents n’ont pas pu être chargés");
    expect(screen.queryByText("Aucun document dans NorvelDocs")).toBeNull();
    // A support that failed is not a server without editing: no notice.
    expect(screen.queryByText(/Service requis/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Réessayer" }));
    await screen.findByTitle("a.docx");
  });
});
