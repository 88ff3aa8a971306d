// Test support of the mail screens: the providers they need, a fresh cache without retries each
// time, over the in-memory mailbox of fake-mail.
import type { ReactNode } from "react";
import { render } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { createWebPlatform, type Platform } from "@norvel/platform";
import { ok } from "@norvel/types";
import { ToastProvider } from "@norvel/ui";
import { AiContextProvider } from "../../app/ai-context";
import { MailAccountsContext, type MailAccounts } from "../../app/mail-accounts";
import { PlatformProvider } from "../../app/platform";
import { ServicesProvider } from "../../app/services";
import { mailboxOf, recordingServices, testQueryClient } from "../../app/test-support";
import type { FakeMail } from "./fake-mail";

export * from "./fake-mail";

export interface ScreenOptions {
  readonly platform?: Partial<Platform>;
  readonly accounts?: Partial<MailAccounts>;
}

export function renderWithMail(ui: ReactNode, mail: FakeMail, options: ScreenOptions = {}) {
  const client = testQueryClient();
  const { services } = recordingServices({
    auth: { currentUser: () => ({ id: "moi", email: "moi@example.test", displayName: "Moi", firstName: "Moi" }), restore: async () => ok(null) },
  });
  const platform = { ...createWebPlatform(), ...options.platform } as Platform;
  const accounts = { ...mailboxOf(mail.service, "moi@example.test"), ...options.accounts };
  const result = render(
    <QueryClientProvider client={client}>
      <ServicesProvider services={{ ...services, mail: mail.service }}>
        <PlatformProvider platform={platform}>
          <MailAccountsContext.Provider value={accounts}>
            <AiContextProvider>
              <ToastProvider>{ui}</ToastProvider>
            </AiContextProvider>
          </MailAccountsContext.Provider>
        </PlatformProvider>
      </ServicesProvider>
    </QueryClientProvider>,
  );
  return { ...result, client };
}
