// The mailboxes of this computer as the mail hooks see them: which one is selected and its
// service. The provider that fills this context belongs to the mail side of the frame.
import { createContext, useContext } from "react";
import type { MailService } from "@norvel/core";

export interface MailAccounts {
  /** User names, the signed-in account's first. */
  readonly accounts: readonly string[];
  readonly selected: string;
  select(username: string): void;
  /** The selected mailbox's service. */
  readonly service: MailService;
  add(username: string, password: string): Promise<void>;
  remove(username: string): Promise<void>;
  /** True when the native shell is present. */
  readonly available: boolean;
}

export const MailAccountsContext = createContext<MailAccounts | null>(null);

export function useMailAccounts(): MailAccounts {
  const accounts = useContext(MailAccountsContext);
  if (accounts === null) throw new Error("useMailAccounts hors de <MailAccountsProvider>");
  return accounts;
}
