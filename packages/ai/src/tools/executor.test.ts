import { describe, expect, it } from "vitest";
import { err, ok, type AiToolCall } from "@norvel/types";
import { notImplemented } from "@norvel/core";
import { createContextBuilder, CONTEXT_OVERFLOW_LINE } from "../context/builder";
import { createIdFactory } from "../ids";
import { createProviderRegistry, type ManagedAiProvider } from "../providers/registry";
import { createMemorySettingsStore } from "../store";
import { fakeWorld, textFile } from "../services.testkit";
import { formatSize, truncateAtWord } from "../text";
import { createDefaultDocumentReader, createToolExecutor, draftBodyHtml } from "./executor";

const call = (name: string, args: Record<string, unknown> = {}): AiToolCall => ({ id: "c", name, arguments: args, status: "pending" });

describe("text helpers", () => {
  it.each([
    { text: "  court  ", max: 20, expected: "court" },
    { text: "un deux trois quatre cinq", max: 0, expected: "" },
    { text: "un deux trois quatre cinq", max: 4, expected: "un d" },
    { text: "un deux trois quatre cinq", max: 17, expected: "un deux […]" },
    { text: "un deux trois quatre cinq", max: 18, expected: "un deux trois […]" },
    { text: "anticonstitutionnellement", max: 12, expected: "anticon […]" },
  ])("truncateAtWord($text, $max)", ({ text, max, expected }) => {
    expect(truncateAtWord(text, max)).toBe(expected);
  });

  it("never exceeds the maximum and never cuts a word", () => {
    const sentence = "Le chantier de la rue des Tanneurs avance bien malgré les retards de livraison des menuiseries.";
    for (let max = 6; max < sentence.length; max += 1) {
      const cut = truncateAtWord(sentence, max);
      expect(cut.length).toBeLessThanOrEqual(max);
      expect(cut.endsWith(" […]")).toBe(true);
      const kept = cut.slice(0, -4);
      expect(sentence.startsWith(kept)).toBe(true);
      // A word is cut only when the first word alone is longer than the room.
      expect(/\s/.test(sentence.charAt(kept.length)) || !kept.includes(" ")).toBe(true);
    }
  });

  it.each([
    [-1, "taille inconnue"],
    [Number.NaN, "taille inconnue"],
    [512, "512 o"],
    [1536, "1.5 ko"],
    [1572864, "1.5 Mo"],
    [5 * 1024 ** 5, "5120.0 To"],
  ])("formatSize(%d)", (bytes, expected) => {
    expect(formatSize(bytes)).toBe(expected);
  });

  it("makes ids from a prefix, a seed and a counter in base 36", () => {
    const next = createIdFactory("action", () => 36 ** 3);
    expect([next(), next()]).toEqual(["action_1000_1", "action_1000_2"]);
  });
});

describe("draft body", () => {
  it("wraps paragraphs and line breaks, after escaping what a model wrote", () => {
    expect(draftBodyHtml("Bonjour,\nMadame\n\n\nÀ bientôt")).toBe("<p>Bonjour,<br>Madame</p><p>À bientôt</p>");
    expect(draftBodyHtml('<img src=x onerror="alert(1)"> & co\n \nfin')).toBe("<p>&lt;img src=x onerror=&quot;alert(1)&quot;&gt; &amp; co</p><p>fin</p>");
  });
});

describe("read tools", () => {
  it("read a message, a file and free slots, and say what is missing", async () => {
    const world = fakeWorld();
    const reader = async () => ok("Contenu du fichier.");
    const executor = createToolExecutor({ services: world.services, documentReader: reader });
    const mail = await executor.execute(call("readEmail", { messageId: "msg-1" }), "conv");
    expect(mail.text).toMatch(/^Objet : Devis d’avril\nDe : Claire Verdier <c\.verdier@verdier-habitat\.fr>\nÀ : julien@atelier\.fr\nDate : 1 septembre 2026 à \d\d:00\n\nBonjour,\n\nOù en est le devis \? Merci\.$/);
    expect(mail.citations).toEqual([{ label: "Devis d’avril", target: { module: "mail", entityId: "fil-1", params: { folderId: "inbox" } } }]);

    const file = await executor.execute(call("summarizeDocument", { nodeId: "cld-001", focus: "délais" }), "conv");
    expect(file.text).toMatch(/^Nom : Lisez-moi\.txt\nEmplacement : \/Lisez-moi\.txt\nType : text\nTaille : 1\.5 ko\nModifié le : .+\nAngle demandé : délais\n\n--- contenu ---\nContenu du fichier\.$/);

    const table = [
      [call("readEmail"), "Argument manquant : messageId."],
      [call("readEmail", { messageId: "zz" }), "Message introuvable : Ce message n’existe plus."],
      [call("readDocument", { nodeId: " " }), "Argument manquant : nodeId."],
      [call("findFreeSlots", { from: "2026-09-07" }), "Arguments manquants : from et to."],
    ] as const;
    for (const [c, text] of table) expect((await executor.execute(c, "conv")).text).toBe(text);

    const slots = await executor.execute(call("findFreeSlots", { from: "a", to: "b", durationMinutes: "45" }), "conv");
    expect(slots.call.status).toBe("done");
    expect(slots.text.split("\n")).toHaveLength(3);
  });

  it("tells the model a file was unreadable instead of guessing", async () => {
    const world = fakeWorld();
    const executor = createToolExecutor({
      services: world.services,
      documentReader: async () => err(notImplemented("x", { userMessage: "Le contenu de « plan.dwg » n’est pas lisible directement depuis ce poste." })),
    });
    const file = await executor.execute(call("readDocument", { nodeId: "cld-001" }), "conv");
    expect(file.text.split("\n").slice(-3)).toEqual([
      "",
      "Contenu non lisible : Le contenu de « plan.dwg » n’est pas lisible directement depuis ce poste.",
      "Ne devine pas ce que contient ce fichier : dis-le à l’utilisateur.",
    ]);
  });

  it("reads only textual files, through the platform's fetch", async () => {
    const world = fakeWorld();
    const asked: string[] = [];
    const reader = createDefaultDocumentReader({
      services: world.services,
      fetch: async (url) => {
        asked.push(url);
        return url.includes("lisez") ? new Response("bonjour") : new Response("", { status: 500 });
      },
    });
    expect(await reader(textFile)).toEqual({ ok: true, value: "bonjour" });
    const pdf = await reader({ ...textFile, name: "plan.pdf", fileKind: "pdf", mimeType: "application/pdf" });
    expect(!pdf.ok && [pdf.error.code, pdf.error.userMessage]).toEqual(["not_implemented", "Le contenu de « plan.pdf » n’est pas lisible directement depuis ce poste."]);
    const json = await reader({ ...textFile, fileKind: "other", mimeType: "application/json" });
    expect(json.ok).toBe(true);
    expect(asked).toHaveLength(2);
  });

  it("cuts every tool answer at a word", async () => {
    const world = fakeWorld();
    const executor = createToolExecutor({ services: world.services, documentReader: async () => ok("mot ".repeat(5000)), maxResultChars: 300 });
    const file = await executor.execute(call("readDocument", { nodeId: "cld-001" }), "conv");
    expect(file.text.length).toBeLessThanOrEqual(300);
    expect(file.text.endsWith("mot […]")).toBe(true);
  });
});

describe("context builder", () => {
  it("replaces what does not fit by a line, and cites what it describes", async () => {
    const world = fakeWorld();
    const builder = createContextBuilder({ services: world.services, maxContextChars: 5100, now: () => Date.parse("2026-09-03T09:12:00Z"), organizationName: "l’Atelier" });
    const long = "x".repeat(2500);
    const built = await builder.build({
      module: "cloud",
      label: "Dossier Verdier",
      entities: [
        { kind: "file", id: "a", label: "A", excerpt: long },
        { kind: "selection", id: "b", label: "B", excerpt: long },
        { kind: "file", id: "c", label: "C", excerpt: long },
      ],
    });
    expect(built.truncated).toBe(true);
    expect(built.citations).toEqual([{ label: "A", target: { module: "cloud", entityId: "a" } }]);
    expect(built.systemPrompt).toContain("Tu travailles pour l’Atelier.");
    expect(built.systemPrompt).toContain("Nous sommes le jeudi 3 septembre 2026. L’utilisateur consulte les fichiers.");
    expect(built.systemPrompt).toContain("Contexte de l’écran courant :\nDossier Verdier\nExtrait dans « A » :");
    expect(built.systemPrompt.endsWith(CONTEXT_OVERFLOW_LINE)).toBe(true);
  });

  it("reads entities through their ports and says when one is out of reach", async () => {
    const world = fakeWorld();
    const builder = createContextBuilder({ services: world.services, documentReader: async () => ok("Plan de charge.") });
    const built = await builder.build({
      module: "mail",
      entities: [
        { kind: "email", id: "msg-1", label: "Devis" },
        { kind: "email", id: "zz", label: "Perdu" },
        { kind: "file", id: "cld-001", label: "Lisez-moi" },
      ],
    });
    expect(built.systemPrompt).toContain("E-mail ouvert — objet « Devis d’avril », de c.verdier@verdier-habitat.fr, le 1 septembre 2026");
    expect(built.systemPrompt).toContain("E-mail « Perdu » : contenu inaccessible (not_found).");
    expect(built.systemPrompt).toMatch(/Fichier ouvert — « Lisez-moi\.txt », \/Lisez-moi\.txt, 1\.5 ko, modifié le .+\.\nPlan de charge\./);
    expect(built.citations.map((c) => c.label)).toEqual(["Devis", "Lisez-moi"]);
  });
});

describe("provider registry", () => {
  const provider = (id: string, answers: boolean): ManagedAiProvider => ({
    id,
    info: () => ({ id, label: id, model: "m", sovereign: true, supportsTools: true, supportsStreaming: true, available: true }),
    stream: async function* () {},
    probe: async () => answers,
  });

  it("restores the stored choice when it answers, else any that answers without writing, else fails", async () => {
    const settings = createMemorySettingsStore({ "ai.provider": "b" });
    const registry = createProviderRegistry({ providers: [provider("a", true), provider("b", true)], settings });
    expect((await registry.restore()).ok).toBe(true);
    expect(registry.active()?.id).toBe("b");

    const fallen = createProviderRegistry({ providers: [provider("a", false), provider("b", true)], settings: createMemorySettingsStore({ "ai.provider": "a" }) });
    await fallen.restore();
    expect(fallen.active()?.id).toBe("b");
    expect(fallen.activeInfo()?.available).toBe(true);

    const store = createMemorySettingsStore({ "ai.provider": "a" });
    const silent = createProviderRegistry({ providers: [provider("a", false)], settings: store });
    const failed = await silent.restore();
    expect(!failed.ok && failed.error.userMessage).toBe("Aucun fournisseur d’IA ne répond pour le moment.");
    expect(silent.activeInfo()?.available).toBe(false);
    expect(await store.get("ai.provider")).toBe("a");

    const unknown = await registry.select("zz");
    expect(!unknown.ok && unknown.error.userMessage).toBe("Ce fournisseur d’IA n’est pas configuré.");
    expect((await registry.select("a")).ok).toBe(true);
    expect(await settings.get("ai.provider")).toBe("a");
  });
});
