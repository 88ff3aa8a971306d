// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createDemoAiService } from "@norvel/ai";
import { inertAssistant, type Services } from "@norvel/core";
import { ok, type Permission } from "@norvel/types";
import { poserIntention } from "../../app/intentions";
import { useNavigation } from "../../app/navigation";
import { recordingServices } from "../../app/test-support";
import { FrameProviders, resetFrameState } from "../../shell/frame.testkit";
import { AssistantPanel } from "./AssistantPanel";
import { AiModule } from "./AiModule";
import { Markdown, parseMarkdown } from "./markdown";
import { pendingActionsOf } from "./useConversation";

const session = vi.hoisted(() => ({ status: "demo" }));
vi.mock("../../app/session", () => {
  const state = () => ({ status: session.status, account: null, signOut: async () => undefined });
  return { useSession: state, useSessionIfAny: state };
});

const RIGHTS: Permission[] = ["ai.use", "ai.actions", "tasks.read", "tasks.write", "cloud.read", "mail.use"];

function demoServices() {
  const created: unknown[] = [];
  const { services } = recordingServices({
    auth: { currentUser: () => ({ id: "u", email: "u@x.fr", permissions: RIGHTS }), restore: async () => ok(null) },
    tasks: {
      listLists: async () => ok([{ id: "lst-1", name: "Mes tâches" }]),
      createTask: async (input: unknown) => {
        created.push(input);
        return ok({ id: "tsk-1" });
      },
    },
  });
  const container = { ...services, isDemo: true } as Services;
  const ai = createDemoAiService({ services: container, delayMs: 0 });
  return { services: { ...container, ai } as Services, created };
}

beforeEach(resetFrameState);
afterEach(cleanup);

describe("Markdown", () => {
  it("renders its subset as elements and everything else, HTML included, as text", () => {
    const text = [
      "# Titre",
      "Un **gras**, une *italique*, du `code` et [un lien](javascript:alert(1)).",
      "deuxième ligne",
      "",
      "- un",
      "* deux",
      "",
      "1. premier",
      "2. second",
      "",
      "| a | <img src=x onerror=alert(1)> |",
      "|---|---|",
      "| <script>alert(2)</script> | <b>gras</b> |",
      "```html",
      "<iframe src='https://x'></iframe>",
      "```",
    ].join("\n");
    const { container } = render(<Markdown text={text} />);
    for (const tag of ["img", "script", "iframe", "a", "b", "table"]) expect(container.querySelector(tag)).toBeNull();
    expect(container.querySelector("h3")?.textContent).toBe("Titre");
    expect(container.querySelector("strong")?.textContent).toBe("gras");
    expect(container.querySelector("em")?.textContent).toBe("italique");
    expect(container.querySelector("code")?.textContent).toBe("code");
    expect(container.querySelector("span.underline")?.textContent).toBe("un lien");
    expect(container.querySelector("ul")?.children).toHaveLength(2);
    expect(container.querySelector("ol")?.children).toHaveLength(2);
    expect(container.querySelector("p br")).not.toBeNull();
    expect(container.textContent).toContain("<img src=x onerror=alert(1)>");
    expect(container.textContent).toContain("<script>alert(2)</script>");
    expect(container.querySelector("pre")?.textContent).toBe("<iframe src='https://x'></iframe>");
  });

  it("splits blocks as written", () => {
    expect(parseMarkdown("a\nb\n## h\n- x\n- y\ntexte").map((b) => b.kind)).toEqual(["paragraph", "heading", "list", "paragraph"]);
    expect(parseMarkdown("```\nsans fin")).toEqual([{ kind: "code", language: "", lines: ["sans fin"] }]);
  });
});

describe("the assistant's panel", () => {
  it("asks, shows the proposal, runs it once on confirmation, and removes the card", async () => {
    const { services, created } = demoServices();
    render(
      <FrameProviders services={services}>
        <AssistantPanel />
      </FrameProviders>,
    );
    expect(screen.getByText("Réponses de démonstration — aucun modèle n’est interrogé.")).toBeTruthy();
    expect(screen.getByText("souverain")).toBeTruthy();
    const field = screen.getByRole("textbox", { name: "Votre question" });
    fireEvent.change(field, { target: { value: "Rappelle-moi de relancer le client" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect((field as HTMLTextAreaElement).value).toBe("");
    const card = await screen.findByRole("region", { name: "Créer une tâche" });
    expect(created).toEqual([]);
    expect(within(card).getByText("Titre")).toBeTruthy();
    fireEvent.click(within(card).getByRole("button", { name: "Créer une tâche" }));
    await waitFor(() => expect(screen.queryByRole("region", { name: "Créer une tâche" })).toBeNull());
    expect(created).toHaveLength(1);
    expect(screen.getByText(/La tâche est prête, en attente de votre validation\./)).toBeTruthy();
  });

  it("pre-fills a question handed from elsewhere without sending it", async () => {
    const { services } = demoServices();
    render(
      <FrameProviders services={services}>
        <AssistantPanel />
      </FrameProviders>,
    );
    act(() => poserIntention({ type: "ai.ask", question: "Où en est le devis ?" }));
    expect((screen.getByRole("textbox", { name: "Votre question" }) as HTMLTextAreaElement).value).toBe("Où en est le devis ?");
    expect(screen.getByText("NorvelIA arrive bientôt")).toBeTruthy();
  });

  it("says no provider answers on a real server, and offers nothing to send", () => {
    const { services } = recordingServices({ auth: { currentUser: () => null, restore: async () => ok(null) } });
    render(
      <FrameProviders services={{ ...services, ai: inertAssistant() }}>
        <AssistantPanel />
      </FrameProviders>,
    );
    expect(screen.getByText("Aucun fournisseur d’IA joignable. Configurez-le dans Paramètres → NorvelIA.")).toBeTruthy();
    expect((screen.getByRole("textbox", { name: "Votre question" }) as HTMLTextAreaElement).disabled).toBe(true);
    expect(screen.getByText("Aucun fournisseur")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Fermer NorvelIA" }));
    expect(useNavigation.getState().assistantOpen).toBe(false);
  });
});

describe("the assistant's page", () => {
  it("lists the conversations of the session, asked from a suggestion", async () => {
    const { services } = demoServices();
    window.matchMedia = ((q: string) => ({ matches: q.includes("min-width"), media: q, addEventListener() {}, removeEventListener() {} })) as never;
    render(
      <FrameProviders services={services}>
        <AiModule />
      </FrameProviders>,
    );
    expect(screen.getByText("Aucune conversation pour le moment.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Prépare ma journée." }));
    const list = screen.getByRole("complementary", { name: "Conversations" });
    await waitFor(() => expect(within(list).getByText("Prépare ma journée.")).toBeTruthy());
    expect(await screen.findByText(/Je n’ai pas de réponse rejouée pour cette demande\./)).toBeTruthy();
  });
});

describe("suggestions", () => {
  it.each([
    ["the demonstration", "demo", ["Prépare ma journée.", "Où en est le devis Verdier ?", "Retrouve le dernier contrat envoyé à Verdier."]],
    ["a real session", "connected", ["Prépare ma journée.", "Où en sont mes devis en cours ?", "Retrouve le dernier contrat envoyé."]],
  ])("in %s name only the clients it has", (_, status, expected) => {
    session.status = status;
    try {
      const { services } = demoServices();
      render(
        <FrameProviders services={services}>
          <AiModule />
        </FrameProviders>,
      );
      for (const text of expected) expect(screen.getByRole("button", { name: text })).toBeTruthy();
      if (status === "connected") expect(document.body.textContent).not.toContain("Verdier");
    } finally {
      session.status = "demo";
    }
  });
});

describe("pending proposals", () => {
  it("are the awaiting calls without a later outcome", () => {
    const action = { id: "action_1", toolName: "createTask", status: "proposed", title: "Créer une tâche", summary: "", preview: [], arguments: {}, conversationId: "c", createdAt: "" };
    const proposal = { id: "m1", conversationId: "c", role: "tool" as const, content: "", createdAt: "", toolCalls: [{ id: "demo_1", name: "createTask", arguments: {}, status: "awaiting_confirmation" as const, result: action }] };
    const outcome = { ...proposal, id: "m2", toolCalls: [{ id: "action_1", name: "createTask", arguments: {}, status: "done" as const }] };
    expect(pendingActionsOf([proposal]).map((a) => a.id)).toEqual(["action_1"]);
    expect(pendingActionsOf([proposal, outcome])).toEqual([]);
  });
});
