import { describe, expect, it } from "vitest";
import type { AiStreamChunk } from "@norvel/types";
import type { AiRequest } from "@norvel/core";
import { createDemoAiService } from "./demo";
import { DEMO_SIGNATURE } from "./providers/demo";
import { createProviderRegistry, type ManagedAiProvider } from "./providers/registry";
import { createAiService } from "./service";
import { collect, fakeWorld } from "./services.testkit";

const NOW = Date.parse("2026-09-03T09:12:00.000Z");

function demo(world = fakeWorld()) {
  const ai = createDemoAiService({ services: world.services, delayMs: 0, now: () => NOW });
  return { world, ai };
}

async function ask(ai: ReturnType<typeof demo>["ai"], text: string, conversationId = "c1", extra: Partial<Parameters<typeof ai.ask>[0]> = {}) {
  return collect(ai.ask({ conversationId, text, ...extra }));
}

const textOf = (chunks: AiStreamChunk[]) => chunks.filter((c) => c.type === "text").map((c) => c.text).join("");

describe("proposals", () => {
  it("changes nothing before confirmation, runs once, and refuses a second confirmation or a late refusal", async () => {
    const { world, ai } = demo();
    const chunks = await ask(ai, "Rappelle-moi de relancer Verdier");
    const call = chunks.find((c) => c.type === "tool_call")?.toolCall;
    expect(call).toMatchObject({ name: "createTask", status: "awaiting_confirmation" });
    expect(textOf(chunks)).toContain("La tâche est prête, en attente de votre validation.");
    expect(world.writes).toEqual([]);

    const [action] = ai.pendingActions("c1");
    expect(action).toMatchObject({ title: "Créer une tâche", status: "proposed", summary: "Ajouter « Relancer Madame Verdier au sujet du devis d’avril » à vos tâches." });
    expect(action!.preview.map((f) => f.label)).toEqual(["Titre", "Échéance", "Priorité", "Notes"]);

    const first = await ai.confirmAction(action!.id);
    expect(first.ok).toBe(true);
    expect(world.writes).toEqual(["tasks.createTask"]);
    expect(world.created.tasks[0]).toMatchObject({ listId: "lst-1", priority: "high", dueAt: "2026-09-08T08:00:00.000Z", origin: { kind: "ai", label: "Proposée par l’assistant" } });
    expect(ai.getAction(action!.id)?.status).toBe("executed");
    expect(ai.pendingActions()).toEqual([]);

    for (const again of [await ai.confirmAction(action!.id), await ai.rejectAction(action!.id)]) {
      expect(again.ok).toBe(false);
      if (!again.ok) expect([again.error.code, again.error.userMessage]).toEqual(["conflict", "Cette proposition a déjà été traitée."]);
    }
    expect(world.writes).toEqual(["tasks.createTask"]);
    expect(ai.getAction(action!.id)?.status).toBe("executed");

    const stored = await ai.getConversation("c1");
    const tools = stored.ok ? stored.value.filter((m) => m.role === "tool") : [];
    expect(tools.at(-1)?.content).toBe("Action confirmée et exécutée : Ajouter « Relancer Madame Verdier au sujet du devis d’avril » à vos tâches.");
  });

  it("records a refusal, then refuses to confirm it; unknown ids are gone", async () => {
    const { world, ai } = demo();
    await ask(ai, "Réponds à Verdier");
    const [action] = ai.pendingActions();
    expect(action?.toolName).toBe("draftEmail");
    expect((await ai.rejectAction(action!.id)).ok).toBe(true);
    const confirm = await ai.confirmAction(action!.id);
    expect(!confirm.ok && confirm.error.code).toBe("conflict");
    expect(world.writes).toEqual([]);
    const stored = await ai.getConversation("c1");
    const last = stored.ok ? stored.value.at(-1) : undefined;
    expect(last?.content).toMatch(/^Action refusée par l’utilisateur : Enregistrer un brouillon à destination de c\.verdier@verdier-habitat\.fr\. Rien n’a été modifié\.$/);
    expect(last?.toolCalls?.[0]?.status).toBe("rejected");

    const missing = await ai.confirmAction("nope");
    expect(!missing.ok && [missing.error.code, missing.error.userMessage]).toEqual(["not_found", "Cette proposition n’existe plus."]);
  });

  it("saves a draft, never sends it, with its paragraphs escaped before they are wrapped", async () => {
    const { world, ai } = demo();
    await ask(ai, "Rédige un mail de relance");
    const [action] = ai.pendingActions();
    expect((await ai.confirmAction(action!.id)).ok).toBe(true);
    const draft = world.created.drafts[0]!;
    expect(draft.to).toEqual([{ email: "c.verdier@verdier-habitat.fr" }]);
    expect(draft.bcc).toEqual([]);
    expect(draft.bodyHtml).toMatch(/^<p>Bonjour Madame Verdier,<\/p><p>Je reviens.*\?<\/p><p>Bien cordialement,<br>Julien Marchal<br>Atelier Marchal Agencement<\/p>$/);
  });

  it("refuses a user without the right to act, without calling any service", async () => {
    const { world, ai } = demo();
    world.rights = world.rights.filter((r) => r !== "ai.actions");
    const chunks = await ask(ai, "Crée une tâche pour relancer");
    const call = chunks.find((c) => c.type === "tool_call")?.toolCall;
    expect(call?.status).toBe("rejected");
    expect(call?.error).toBe("Action refusée : votre compte ne dispose pas de la permission « ai.actions ».");
    expect(ai.pendingActions()).toEqual([]);
    expect(world.writes).toEqual([]);
  });

  it("tests the rights again at confirmation", async () => {
    const { world, ai } = demo();
    await ask(ai, "Note-moi une tâche");
    world.rights = world.rights.filter((r) => r !== "tasks.write");
    const [action] = ai.pendingActions();
    const result = await ai.confirmAction(action!.id);
    expect(!result.ok && [result.error.code, result.error.userMessage]).toEqual(["forbidden", "Votre compte ne dispose pas de la permission « tasks.write »."]);
    expect(ai.getAction(action!.id)?.status).toBe("failed");
    expect(world.writes).toEqual([]);
  });
});

/** A provider that plays the given turns, one per round. */
function scripted(turns: ((request: AiRequest) => AiStreamChunk[])[]): ManagedAiProvider & { requests: AiRequest[] } {
  const requests: AiRequest[] = [];
  return {
    id: "test",
    requests,
    info: () => ({ id: "test", label: "Essai", model: "m", sovereign: false, supportsTools: true, supportsStreaming: true, available: true }),
    async *stream(request) {
      requests.push(request);
      const turn = turns[Math.min(requests.length - 1, turns.length - 1)]!;
      for (const chunk of turn(request)) yield chunk;
    },
  };
}

function service(provider: ManagedAiProvider, world = fakeWorld()) {
  return createAiService({ services: world.services, registry: createProviderRegistry({ providers: [provider] }), now: () => NOW });
}

describe("the tool loop", () => {
  it("creates an event in the first writable calendar, and refuses when none is", async () => {
    const world = fakeWorld();
    // Proposes after each question, then answers once the tool has spoken.
    const provider = scripted([
      (request) =>
        request.messages.at(-1)?.role === "user"
          ? [{ type: "tool_call", toolCall: { id: "t1", name: "createEvent", arguments: { title: "Pose", start: "2026-09-07T07:00:00Z", end: "2026-09-07T08:00:00Z" }, status: "pending" } }, { type: "done" }]
          : [{ type: "text", text: "Prêt." }, { type: "done" }],
    ]);
    const ai = service(provider, world);
    await collect(ai.ask({ conversationId: "c", text: "Place la pose" }));
    await collect(ai.ask({ conversationId: "c", text: "Et encore" }));
    const [first, second] = ai.pendingActions("c");
    expect((await ai.confirmAction(first!.id)).ok).toBe(true);
    expect(world.created.events[0]?.calendarId).toBe("cal-perso");
    world.calendars = world.calendars.map((c) => ({ ...c, writable: false }));
    const refused = await ai.confirmAction(second!.id);
    expect(!refused.ok && refused.error.userMessage).toBe("Aucun de vos agendas n’accepte de nouveaux événements.");
  });

  it("stops a provider that asks for tools in every round after five rounds", async () => {
    const provider = scripted([() => [{ type: "tool_call", toolCall: { id: "x", name: "searchFiles", arguments: { query: "devis" }, status: "pending" } }, { type: "done" }]]);
    const ai = service(provider);
    const chunks = await collect(ai.ask({ conversationId: "c", text: "Boucle" }));
    expect(provider.requests).toHaveLength(5);
    expect(textOf(chunks)).toBe("Je m’arrête après 5 appels d’outils sans aboutir. Reformulez la demande en la restreignant, par exemple à un dossier ou à une période.");
    expect(chunks.at(-1)).toEqual({ type: "done" });
  });

  it("sends the system prompt, the history and the tool answers to the provider", async () => {
    const provider = scripted([
      () => [{ type: "tool_call", toolCall: { id: "x", name: "nowhere", arguments: {}, status: "pending" } }, { type: "done" }],
      () => [{ type: "text", text: "Fini" }, { type: "done" }],
    ]);
    const ai = service(provider);
    const chunks = await collect(ai.ask({ conversationId: "c", text: "Question" }));
    const second = provider.requests[1]!;
    expect(second.messages.map((m) => m.role)).toEqual(["system", "user", "assistant", "tool"]);
    expect(second.messages[0]!.content).toContain("Aucun élément n’est ouvert");
    expect(second.messages[3]!.content).toBe("L’outil « nowhere » n’existe pas dans NorvelSuite.");
    expect(chunks.find((c) => c.type === "tool_call")?.toolCall).toMatchObject({ status: "error", error: "Outil inconnu : nowhere" });
    const list = await ai.listConversations();
    expect(list.ok && list.value[0]).toMatchObject({ id: "c", title: "Question", messageCount: 4 });
  });

  it.each([
    {
      name: "an error chunk",
      turn: (): AiStreamChunk[] => [{ type: "text", text: "Début" }, { type: "error" }],
      error: "Le fournisseur « Essai » a échoué.",
    },
    {
      name: "a throwing provider",
      turn: (): AiStreamChunk[] => {
        throw new Error("ECONNREFUSED");
      },
      error: "Le fournisseur « Essai » est injoignable : ECONNREFUSED",
    },
  ])("stores the text so far and the error for $name", async ({ turn, error }) => {
    const ai = service(scripted([turn]));
    const chunks = await collect(ai.ask({ conversationId: "c", text: "Q" }));
    expect(chunks.at(-1)).toEqual({ type: "error", error });
    const stored = await ai.getConversation("c");
    expect(stored.ok && stored.value.at(-1)).toMatchObject({ role: "assistant", error });
  });

  it("answers without a provider, with an unavailable one, and when interrupted", async () => {
    const none = createAiService({ services: fakeWorld().services, registry: createProviderRegistry({ providers: [] }) });
    expect(await collect(none.ask({ conversationId: "c", text: "Q" }))).toEqual([
      { type: "error", error: "Aucun fournisseur d’IA n’est configuré. Choisissez-en un dans les paramètres." },
    ]);
    const down = scripted([() => []]);
    const downInfo = down.info();
    const sleeping = service({ ...down, info: () => ({ ...downInfo, available: false }) });
    expect(await collect(sleeping.ask({ conversationId: "c", text: "Q" }))).toEqual([
      { type: "error", error: "Le fournisseur « Essai » ne répond pas. Vérifiez qu’il est démarré, ou basculez sur le mode démonstration." },
    ]);

    const controller = new AbortController();
    const { ai } = demo();
    const chunks: AiStreamChunk[] = [];
    for await (const chunk of ai.ask({ conversationId: "c", text: "Bonjour", signal: controller.signal })) {
      chunks.push(chunk);
      if (chunk.type === "text") controller.abort();
    }
    expect(chunks.at(-1)).toEqual({ type: "error", error: "La demande a été interrompue." });
    const stored = await ai.getConversation("c");
    expect(stored.ok && stored.value.at(-1)?.error).toBe("Interrompu par l’utilisateur.");
  });
});

describe("the demonstration provider", () => {
  it("cites what it searched and signs its first answer only", async () => {
    const { ai } = demo();
    const first = await ask(ai, "Où en est le devis Verdier ?");
    const citations = first.filter((c) => c.type === "citation").map((c) => c.citation?.label);
    expect(citations).toEqual(["Devis_Verdier_2026-04.pdf", "Devis d’avril"]);
    const text = textOf(first);
    expect(text).toContain("1. Devis_Verdier_2026-04.pdf — Clients / Verdier / Devis (fichier, ");
    expect(text).toContain("[id fil-1]");
    expect(text.endsWith(DEMO_SIGNATURE)).toBe(true);
    const second = textOf(await ask(ai, "Bonjour"));
    expect(second).not.toContain(DEMO_SIGNATURE);
    expect(second.startsWith("Bonjour. Je travaille sur vos documents")).toBe(true);
  });

  it("lists the free slots it found, and falls back when no script applies", async () => {
    const { ai } = demo();
    const slots = textOf(await ask(ai, "Trouve un créneau la semaine prochaine"));
    expect(slots).toMatch(/^J’ai regardé la semaine prochaine\.\n\nCréneaux libres :\n1\. .+ → .+\n2\. /);
    const other = textOf(await ask(ai, "Quelle est la capitale du Pérou ?", "c2"));
    expect(other.startsWith("Je n’ai pas de réponse rejouée pour cette demande.")).toBe(true);
  });

  it("summarises only with something open", async () => {
    const { ai } = demo();
    const without = textOf(await ask(ai, "Résume", "a"));
    expect(without.startsWith("Je n’ai pas de réponse rejouée")).toBe(true);
    const withEntity = await ask(ai, "Résume", "b", {
      context: { module: "cloud", entities: [{ kind: "file", id: "cld-001", label: "Lisez-moi.txt", excerpt: "Compte rendu du chantier." }] },
    });
    expect(withEntity[0]).toEqual({ type: "citation", citation: { label: "Lisez-moi.txt", target: { module: "cloud", entityId: "cld-001" } } });
    expect(textOf(withEntity).startsWith("Voici la synthèse de ce que vous avez ouvert.")).toBe(true);
  });
});
