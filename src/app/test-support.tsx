// Test helpers: a Services container whose every member is recorded and refuses unless a test
// gives it an answer, and the provider tree a screen's hooks need.
import type { ReactNode } from "react";
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { inertAssistant, refusingService, type MailService, type Services } from "@norvel/core";
import { ToastProvider } from "@norvel/ui";
import { MailAccountsContext, type MailAccounts } from "./mail-accounts";
import { createQueryClient } from "./queries";
import { ServicesProvider } from "./services";

export interface Call {
  readonly domain: string;
  readonly member: string;
  readonly args: readonly unknown[];
}

type Answers = Partial<Record<keyof Services, Record<string, (...args: never[]) => unknown>>>;

/** Members a test answers; any other member refuses with `not_implemented`. Calls are recorded. */
export function recordingServices(answers: Answers = {}, calls: Call[] = []): { services: Services; calls: Call[] } {
  const domain = (name: keyof Services) => {
    const given = answers[name] ?? {};
    const refusing = refusingService<Record<string, (...args: unknown[]) => unknown>>(name, "refusé");
    return new Proxy({} as Record<string, unknown>, {
      get: (_t, member) => {
        if (typeof member !== "string" || member === "then") return undefined;
        const answer = (given[member] ?? refusing[member]) as (...args: unknown[]) => unknown;
        return (...args: unknown[]) => {
          calls.push({ domain: name, member, args });
          return answer(...args);
        };
      },
    });
  };
  const services = {
    auth: domain("auth"),
    mail: domain("mail"),
    cloud: domain("cloud"),
    documents: domain("documents"),
    calendar: domain("calendar"),
    tasks: domain("tasks"),
    contacts: domain("contacts"),
    search: domain("search"),
    activity: domain("activity"),
    ai: inertAssistant(),
    capabilities: new Set(["cloud.browse", "mail.read"]),
    backendLabel: "cloud.norvelcloud.fr",
    isDemo: false,
  } as unknown as Services;
  return { services, calls };
}

/** A fresh cache without retries, per test. */
export function testQueryClient(): QueryClient {
  const client = createQueryClient();
  client.setDefaultOptions({ ...client.getDefaultOptions(), queries: { ...client.getDefaultOptions().queries, retry: false } });
  return client;
}

export function mailboxOf(service: MailService, selected = "anne"): MailAccounts {
  return {
    accounts: [selected],
    selected,
    select: () => undefined,
    service,
    add: async () => undefined,
    remove: async () => undefined,
    available: true,
  };
}

export function Providers({ services, client, children }: { services: Services; client: QueryClient; children: ReactNode }) {
  return (
    <QueryClientProvider client={client}>
      <ServicesProvider services={services}>
        <MailAccountsContext.Provider value={mailboxOf(services.mail)}>
          <ToastProvider>{children}</ToastProvider>
        </MailAccountsContext.Provider>
      </ServicesProvider>
    </QueryClientProvider>
  );
}
