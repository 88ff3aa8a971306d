// The whole demonstration container: its capabilities, its search over the five domains and the
// scripted assistant answering over the same ports as the screens.
import { describe, expect, test } from "vitest";
import type { AiAction, AiStreamChunk } from "@norvel/types";
import { DEMO_BACKEND_LABEL, DEMO_CAPABILITIES, createDemoServices } from ".";

async function collect(stream: AsyncIterable<AiStreamChunk>): Promise<AiStreamChunk[]> {
  const chunks: AiStreamChunk[] = [];
  for await (const chunk of stream) chunks.push(chunk);
  return chunks;
}
const textOf = (chunks: readonly AiStreamChunk[]) => chunks.filter((c) => c.type === "text").map((c) => c.text).join("");

async function ask(text: string) {
  const services = createDemoServices({ instant: true });
  const conversation = await services.ai.createConversation();
  if (!conversation.ok) throw new Error("conversation");
  const chunks = await collect(services.ai.ask({ conversationId: conversation.value.id, text }));
  return { services, chunks, text: textOf(chunks), conversationId: conversation.value.id };
}

describe("demonstration assembly", () => {
  test("announces its eighteen capabilities and its label", () => {
    const services = createDemoServices({ instant: true });
    expect(DEMO_CAPABILITIES.size).toBe(18);
    for (const absent of ["search.semantic", "ai.embeddings", "cloud.versions", "tasks.share"] as const) expect(DEMO_CAPABILITIES.has(absent)).toBe(false);
    expect([services.isDemo, services.backendLabel, services.capabilities]).toEqual([true, DEMO_BACKEND_LABEL, DEMO_CAPABILITIES]);
    expect(services.ai.activeProvider()?.id).toBe("demo");
  });

  test("the federated search finds the client in mail, files, contacts, events and tasks", async () => {
    const services = createDemoServices({ instant: true });
    const found = await services.search.search({ text: "Verdier" });
    expect(found.ok && found.value.degraded).toEqual([]);
    const domains = new Set(found.ok ? found.value.hits.map((h) => h.domain) : []);
    expect([...domains].sort()).toEqual(["action", "contact", "email", "event", "file", "task"]);
  });

  test("the quotation script cites the file and the messages it found", async () => {
    const { chunks, text } = await ask("Où en est le devis Verdier ?");
    const calls = chunks.filter((c) => c.type === "tool_call").map((c) => c.toolCall!);
    expect(calls.map((c) => [c.name, c.status])).toEqual([["searchFiles", "done"], ["searchEmails", "done"]]);
    const cited = chunks.filter((c) => c.type === "citation").map((c) => c.citation!);
    expect(cited.map((c) => c.label)).toContain("Devis_Verdier_2026-04.pdf");
    expect(cited.some((c) => c.target.module === "mail" && c.target.entityId === "fil-01")).toBe(true);
    expect(text).toContain("Voici ce que j’ai trouvé au sujet du devis Verdier");
    expect(text).toContain("Je suis le mode démonstration de NorvelSuite");
  });

  test("the free-slot and mail scripts answer from the data set", async () => {
    const slots = await ask("Trouve-moi un créneau d’une heure la semaine prochaine.");
    expect(slots.text).toMatch(/créneau/);
    expect(slots.chunks.find((c) => c.type === "tool_call")?.toolCall?.status).toBe("done");
    expect(slots.text).not.toContain("Aucun résultat exploitable.");
    const mail = await ask("Qu’y a-t-il dans ma boîte de réception ?");
    expect(mail.text).toContain("Votre relevé de compte d’août est disponible");
  });

  test("a proposed task is created once, only when confirmed", async () => {
    const { services, chunks } = await ask("Rappelle-moi de relancer Verdier.");
    const call = chunks.find((c) => c.type === "tool_call")!.toolCall!;
    expect(call.status).toBe("awaiting_confirmation");
    const action = call.result as AiAction;
    const count = async () => {
      const page = await services.tasks.listTasks({ search: "Relancer Madame Verdier" });
      return page.ok ? page.value.total : -1;
    };
    expect(await count()).toBe(0);
    expect((await services.ai.confirmAction(action.id)).ok).toBe(true);
    expect(await count()).toBe(1);
    expect((await services.ai.confirmAction(action.id)).ok).toBe(false);
    expect(await count()).toBe(1);
    const created = await services.tasks.listTasks({ search: "Relancer Madame Verdier" });
    expect(created.ok && created.value.items[0]).toMatchObject({ listId: "lst-mes-taches", priority: "high", origin: { kind: "ai" } });
  });

  test("a confirmed draft lands in the drafts folder, never sent", async () => {
    const { services, chunks } = await ask("Réponds au dernier mail de Verdier.");
    const action = chunks.find((c) => c.type === "tool_call")!.toolCall!.result as AiAction;
    expect((await services.ai.confirmAction(action.id)).ok).toBe(true);
    const drafts = await services.mail.listThreads({ folderId: "dossier-brouillons" });
    expect(drafts.ok && drafts.value.items.map((t) => t.subject)).toContain("Devis d’avril 2026 — suite");
    const sent = await services.mail.listFolders();
    expect(sent.ok && sent.value.find((f) => f.kind === "sent")!.totalCount).toBe(13);
  });
});
