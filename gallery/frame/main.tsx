// The frame on sample data, for the browser tests and screenshots: bars, sidebar, palette and the
// assistant's dock over a small in-memory container. ?theme=dark&density=compact as the kit's.
import "../gallery.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createDemoAiService } from "@norvel/ai";
import { createActionsSearchProvider, createFederatedSearch, matchesAllWords, scoreMatch, type SearchProvider, type Services } from "@norvel/core";
import { createLinuxPlatform } from "@norvel/platform";
import { ok, type Capability, type SearchDomain, type SearchHit } from "@norvel/types";
import { recordingServices } from "../../src/app/test-support";
import { AppShell } from "../../src/shell/AppShell";
import { FrameProviders, EVERY_MODULE } from "../../src/shell/frame.testkit";

const params = new URLSearchParams(window.location.search);
const stored = { preference: params.get("theme") === "dark" ? "dark" : "light", density: params.get("density") === "compact" ? "compact" : "comfortable" };
localStorage.setItem("norvel.appearance", JSON.stringify(stored));

const hit = (domain: SearchDomain, id: string, title: string, subtitle: string, module: "mail" | "cloud" | "contacts"): SearchHit => ({
  id,
  domain,
  title,
  subtitle,
  score: 0,
  date: "2026-09-01T08:00:00.000Z",
  target: { module, entityId: id },
});

const DATA: SearchHit[] = [
  hit("email", "fil-1", "Devis d’avril — cuisine", "Claire Verdier", "mail"),
  hit("email", "fil-2", "Planning de pose", "Atelier", "mail"),
  hit("file", "cld-1", "Devis_Verdier_2026-04.pdf", "Clients / Verdier / Devis", "cloud"),
  hit("file", "cld-2", "Devis_Martin_2026-05.pdf", "Clients / Martin / Devis", "cloud"),
  hit("file", "cld-3", "Plan_cuisine_Verdier.dwg", "Clients / Verdier / Plans", "cloud"),
  hit("contact", "ctc-1", "Claire Verdier", "Gérante — Verdier Habitat", "contacts"),
];

const provider = (domain: SearchDomain): SearchProvider => ({
  domain,
  search: async (q) =>
    DATA.filter((h) => h.domain === domain && matchesAllWords(`${h.title} ${h.subtitle ?? ""}`, q.text)).map((h) => ({ ...h, score: Math.max(0.3, scoreMatch(h.title, q.text)) })),
});

const capabilities = new Set<Capability>(["mail.read", "mail.send", "cloud.browse", "cloud.upload", "calendar.read", "calendar.write", "tasks.read", "tasks.write", "contacts.read", "contacts.write", "search.federated", "ai.chat", "ai.tools"]);
const search = createFederatedSearch({
  providers: [provider("email"), provider("file"), provider("contact"), createActionsSearchProvider({ capabilities })],
  commands: { capabilities },
});
const user = { id: "usr", email: "julien.marchal@atelier-marchal.fr", displayName: "Julien Marchal", firstName: "Julien", permissions: ["mail.use", "cloud.read", "calendar.read", "calendar.write", "tasks.read", "tasks.write", "contacts.read", "ai.use", "ai.actions"] };
const { services: recorded } = recordingServices({
  auth: { currentUser: () => user, restore: async () => ok(null) },
  tasks: {
    listTasks: async () => ok({ items: [], nextCursor: null }),
    listLists: async () => ok([{ id: "lst-1", name: "Mes tâches" }]),
    createTask: async (input: object) => ok({ id: "tsk-1", ...input }),
  },
});
const container = { ...recorded, search, capabilities, isDemo: true, backendLabel: "Données de démonstration" } as Services;
const services = { ...container, ai: createDemoAiService({ services: container, delayMs: 0 }) } as Services;

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <FrameProviders services={services} modules={EVERY_MODULE} platform={createLinuxPlatform()}>
      <AppShell />
    </FrameProviders>
  </StrictMode>,
);
