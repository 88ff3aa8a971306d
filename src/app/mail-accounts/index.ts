export { MailAccountsContext, useMailAccounts, type MailAccounts } from "./context";
export { MailAccountsProvider, MailAccountsProviderFor, SANS_APPLICATION, listeDesBoites, type MailAccountsProviderForProps } from "./provider";
