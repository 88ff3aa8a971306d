export { MailAccountsContext, useMailAccounts, type MailAccounts } from "./context";
