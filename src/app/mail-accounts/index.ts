export { MailAccountsContext, useMailAccounts, type MailAccounts } from "./context";
export { MailAccountsProviderFor, SANS_APPLICATION, listeDesBoites, type MailAccountsProviderForProps } from "./provider";
