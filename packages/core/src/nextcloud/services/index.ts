// The `Services` container over the user's own server: one client, one service per domain, and
// the capability set that tells the screens what this server really serves.
import { err, ok, type AiStreamChunk, type Capability, type Result } from "@norvel/types";
import { notImplemented } from "../../errors";
import type { AiService } from "../../ports/ai";
import type { MailService } from "../../ports/mail";
import type { Services } from "../../ports/registry";
import {
  createActionsSearchProvider,
  createCalendarSearchProvider,
  createContactsSearchProvider,
  createFederatedSearch,
  createFilesSearchProvider,
  createMailSearchProvider,
} from "../../search";
import { createNextcloudAuthService, serverHost } from "../auth";
import { NEXTCLOUD_CALENDAR_CAPABILITIES, createNextcloudCalendarService } from "../calendar/service";
import { createNextcloudClient, type NextcloudConfig } from "../client";
import { NEXTCLOUD_CLOUD_CAPABILITIES, createNextcloudCloudService } from "../cloud/service";
import { CONTACTS_CAPABILITIES, createNextcloudContactsService } from "../contacts/service";
import { createNextcloudDocumentsService } from "../documents/service";
import { NEXTCLOUD_TASKS_CAPABILITIES, createNextcloudTasksService } from "../tasks/service";

export { createNextcloudClient } from "../client";
export { verifyNextcloudCredentials } from "../auth";

export interface NextcloudServicesOptions {
  readonly config: NextcloudConfig;
  /** The mail over the native commands, when the shell can give it. */
  readonly mail?: MailService;
  readonly mailCapabilities?: readonly Capability[];
  readonly ai?: AiService;
  readonly aiCapabilities?: readonly Capability[];
  readonly onSessionLost?: () => void;
  /** The address of the account's mailbox, when its login is one. */
  readonly mailAddress?: string;
}

/**
 * A whole domain that this server does not serve: every member answers `not_implemented`.
 * "then" answers nothing, or awaiting the object would take it for a promise and never settle.
 */
export function refusingService<T extends object>(what: string, userMessage: string): T {
  const refuse = async (): Promise<Result<never>> =>
    err(notImplemented(`${what} n’est pas disponible sur ce serveur`, { userMessage }));
  return new Proxy({} as T, {
    get: (_target, property) => (property === "then" ? undefined : refuse),
  });
}

const ASSISTANT_REFUSAL = {
  message: "L’assistant n’est pas disponible sur ce serveur",
  userMessage: "NorvelIA n’est pas configuré. Choisissez un fournisseur dans Paramètres.",
};

/** The assistant of a server without one: lists are synchronous and empty, `ask` yields nothing. */
export function inertAssistant(): AiService {
  const refuse = async (): Promise<Result<never>> =>
    err(notImplemented(ASSISTANT_REFUSAL.message, { userMessage: ASSISTANT_REFUSAL.userMessage }));
  return {
    listProviders: () => [],
    activeProvider: () => null,
    setProvider: refuse,
    listConversations: refuse,
    getConversation: refuse,
    createConversation: refuse,
    deleteConversation: refuse,
    async *ask(): AsyncGenerator<AiStreamChunk> {},
    confirmAction: refuse,
    rejectAction: refuse,
  };
}

export function createNextcloudServices(options: NextcloudServicesOptions): Services {
  const client = createNextcloudClient(options.config);
  const cloud = createNextcloudCloudService(client);
  const calendar = createNextcloudCalendarService(client, options.mailAddress ? { mailAddress: options.mailAddress } : {});
  const contacts = createNextcloudContactsService(client);
  const tasks = createNextcloudTasksService(client);

  const capabilities = new Set<Capability>([
    ...NEXTCLOUD_CLOUD_CAPABILITIES,
    ...NEXTCLOUD_CALENDAR_CAPABILITIES,
    ...NEXTCLOUD_TASKS_CAPABILITIES,
    ...CONTACTS_CAPABILITIES,
    "search.federated",
    ...(options.mail ? (options.mailCapabilities ?? []) : []),
    ...(options.ai ? (options.aiCapabilities ?? []) : []),
  ]);

  const mail =
    options.mail ??
    refusingService<MailService>(
      "La messagerie",
      "Aucun compte de messagerie n’est configuré. Renseignez-le dans Paramètres.",
    );

  const commands = { capabilities };
  const search = createFederatedSearch({
    providers: [
      createFilesSearchProvider({ cloud }),
      createContactsSearchProvider({ contacts }),
      createCalendarSearchProvider({ calendar }),
      ...(options.mail ? [createMailSearchProvider({ mail })] : []),
      createActionsSearchProvider(commands),
    ],
    commands,
  });

  return {
    auth: createNextcloudAuthService(client, {
      capabilities: [...capabilities],
      ...(options.onSessionLost ? { onSessionLost: options.onSessionLost } : {}),
    }),
    mail,
    cloud,
    documents: createNextcloudDocumentsService(client),
    calendar,
    tasks,
    contacts,
    search,
    // This server exposes no activity feed: an empty list rather than an invented one.
    activity: { recent: async () => ok([]) },
    ai: options.ai ?? inertAssistant(),
    capabilities,
    backendLabel: serverHost(options.config.server),
    isDemo: false,
  };
}
