import { describe, expect, it } from "vitest";
import type { AppError, Result } from "@norvel/types";
import { ACCOUNT_CAPABILITIES } from "../../capabilities";
import type { MailService } from "../../ports/mail";
import { IMAP_MAIL_CAPABILITIES } from "../mail/service";
import { createNextcloudServices, inertAssistant, refusingService } from ".";

const config = { server: "https://cloud.norvelcloud.fr", username: "anne", authorization: "Basic eA==" };

function failure(result: Result<unknown>): AppError {
  if (result.ok) throw new Error("expected a failure");
  return result.error;
}

describe("refusing service", () => {
  const service = refusingService<MailService & Record<string, unknown>>("La messagerie", "Réglez-la d’abord.");

  it("answers not_implemented for any member, naming the domain", async () => {
    for (const member of ["listFolders", "send", "anything"] as const) {
      const call = service[member] as (...args: unknown[]) => Promise<Result<unknown>>;
      expect(failure(await call(1, 2))).toMatchObject({
        code: "not_implemented",
        message: "La messagerie n’est pas disponible sur ce serveur",
        userMessage: "Réglez-la d’abord.",
      });
    }
  });

  it("is not taken for a promise when awaited", async () => {
    expect(await Promise.race([Promise.resolve(service), new Promise((r) => setTimeout(() => r("pending"), 50))])).toBe(service);
  });
});

describe("inert assistant", () => {
  const ai = inertAssistant();

  it("lists nothing synchronously and streams no chunk", async () => {
    expect(ai.listProviders()).toEqual([]);
    expect(ai.activeProvider()).toBeNull();
    const chunks: unknown[] = [];
    for await (const chunk of ai.ask({ conversationId: "c", text: "Bonjour" })) chunks.push(chunk);
    expect(chunks).toEqual([]);
  });

  it("refuses every other operation with its texts", async () => {
    const calls = [
      ai.setProvider("x"),
      ai.listConversations(),
      ai.getConversation("c"),
      ai.createConversation(),
      ai.deleteConversation("c"),
      ai.confirmAction("a"),
      ai.rejectAction("a"),
    ];
    for (const result of await Promise.all(calls)) {
      expect(failure(result)).toMatchObject({
        code: "not_implemented",
        message: "L’assistant n’est pas disponible sur ce serveur",
        userMessage: "NorvelIA n’est pas configuré. Choisissez un fournisseur dans Paramètres.",
      });
    }
  });
});

describe("server assembly", () => {
  it("announces the capabilities in order, mail only with a mail service, never the assistant's", () => {
    const without = createNextcloudServices({ config });
    expect([...without.capabilities]).toEqual(ACCOUNT_CAPABILITIES);
    const mail = refusingService<MailService>("x", "y");
    const withMail = createNextcloudServices({ config, mail, mailCapabilities: IMAP_MAIL_CAPABILITIES, aiCapabilities: ["ai.chat"] });
    expect([...withMail.capabilities].slice(-4)).toEqual(IMAP_MAIL_CAPABILITIES);
    expect(withMail.mail).toBe(mail);
    // Capabilities given without their service are not announced.
    expect(createNextcloudServices({ config, mailCapabilities: IMAP_MAIL_CAPABILITIES }).capabilities.has("mail.read")).toBe(false);
  });

  it("searches files, contacts and the calendar, and not the tasks", async () => {
    // A server that answers nothing: each domain the search asks fails, and is listed as such.
    const asked: string[] = [];
    const services = createNextcloudServices({
      config: {
        ...config,
        fetch: async (url) => {
          asked.push(String(url));
          return new Response("", { status: 503 });
        },
      },
    });
    const found = await services.search.search({ text: "Verdier" });
    if (!found.ok) throw new Error(found.error.message);
    expect([...found.value.degraded].sort()).toEqual(["contact", "event", "file"]);
    expect(asked.length).toBeGreaterThan(0);
  });

  it("refuses mail without a mail service, with the settings sentence", async () => {
    const services = createNextcloudServices({ config });
    expect(failure(await services.mail.listFolders())).toMatchObject({
      code: "not_implemented",
      userMessage: "Aucun compte de messagerie n’est configuré. Renseignez-le dans Paramètres.",
    });
    expect(services.ai.listProviders()).toEqual([]);
    expect(await services.activity.recent(5)).toEqual({ ok: true, value: [] });
    expect(services.isDemo).toBe(false);
  });

  it.each([
    ["https://cloud.norvelcloud.fr", "cloud.norvelcloud.fr"],
    ["https://Cloud.NorvelCloud.fr:8443/racine", "cloud.norvelcloud.fr"],
    ["pas une adresse", "pas une adresse"],
  ])("backendLabel of %s is %s", (server, label) => {
    expect(createNextcloudServices({ config: { ...config, server } }).backendLabel).toBe(label);
  });
});
