// The demonstration entry, loaded on demand by the session: every port of the container realised
// in memory over the data set, with the scripted assistant over the same ports as the screens.
// It calls no native command and reaches no server.
import { createDemoAiService } from "@norvel/ai";
import type { Capability } from "@norvel/types";
import type { AiService } from "../ports/ai";
import { createDemoAuthService } from "../auth/demo-auth";
import { ACCOUNT_CAPABILITIES } from "../capabilities";
import type { Services } from "../ports/registry";
import { createActionsSearchProvider, createDomainProviders, createFederatedSearch } from "../search";
import { createDemoActivityService } from "./activity";
import { createDemoCalendarService } from "./calendar";
import { createDemoCloudService } from "./cloud";
import { createDemoContactsService } from "./contacts";
import { createDemoDocumentsService } from "./documents";
import { createDemoMailService } from "./mail";
import { createDemoTasksService } from "./tasks";

export const DEMO_CAPABILITIES: ReadonlySet<Capability> = new Set<Capability>([
  "mail.read",
  "mail.send",
  "mail.folders",
  "mail.search",
  ...ACCOUNT_CAPABILITIES,
  "ai.chat",
  "ai.tools",
]);

export const DEMO_BACKEND_LABEL = "Données de démonstration";

export interface DemoServicesOptions {
  /** Pauses of the adapters and of the assistant's words; 0 in tests. */
  readonly instant?: boolean;
}

export function createDemoServices(options: DemoServicesOptions = {}): Services {
  const instant = options.instant === true;
  const mail = createDemoMailService(instant ? { latency: 0 } : {});
  const cloud = createDemoCloudService(instant ? { latencyScale: 0 } : {});
  const calendar = createDemoCalendarService();
  const tasks = createDemoTasksService();
  const contacts = createDemoContactsService();
  const commands = { capabilities: DEMO_CAPABILITIES };
  const search = createFederatedSearch({
    providers: [...createDomainProviders({ mail, cloud, contacts, calendar, tasks }), createActionsSearchProvider(commands)],
    commands,
  });
  let ai: AiService | null = null;
  const services: Services = {
    auth: createDemoAuthService({ capabilities: [...DEMO_CAPABILITIES] }),
    mail,
    cloud,
    documents: createDemoDocumentsService(),
    calendar,
    tasks,
    contacts,
    search,
    activity: createDemoActivityService(),
    get ai(): AiService {
      if (ai === null) throw new Error("createDemoServices : NorvelIA lue avant son assemblage");
      return ai;
    },
    capabilities: DEMO_CAPABILITIES,
    backendLabel: DEMO_BACKEND_LABEL,
    isDemo: true,
  };
  ai = createDemoAiService({ services, ...(instant ? { delayMs: 0 } : {}) });
  return services;
}

export { createDemoActivityService, ACTIVITY } from "./activity";
export { createDemoCalendarService } from "./calendar";
export { createDemoCloudService, previewSvg } from "./cloud";
export { createDemoContactsService } from "./contacts";
export { createDemoDocumentsService, DEMO_DOCUMENTS_MISSING } from "./documents";
export { createDemoMailService, attachmentContent } from "./mail";
export { createDemoTasksService } from "./tasks";
export { typographier } from "./typography";
export { MAINTENANT } from "./mail-data";
