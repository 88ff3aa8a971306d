// The mailboxes of this computer: the signed-in account's own, then those added on this machine
// (names in the credential store, passwords beside them). One mail service per selected
// mailbox, so that the caches and folders of two mailboxes never mix.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { NORVEL_DEFAULT_MAIL, createImapMailService, type NativeInvoke } from "@norvel/core";
import { queryKeys } from "../queries/keys";
import { useServices } from "../services";
// Written from the root of src/app, as the frame names it: the gallery stands its session in there.
import { useSession } from "../../app/session";
import { prepareNativeInvoke, settledNativeInvoke } from "../services-factory";
import { MailAccountsContext, type MailAccounts } from "./context";

export const SANS_APPLICATION = "La messagerie demande l’application installée.";

const cle = (name: string) => name.trim().toLowerCase();

/** The primary first, then the added ones that differ from it (and from each other) ignoring case. */
export function listeDesBoites(primary: string, added: readonly string[]): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const name of [primary, ...added]) {
    if (name === "" || seen.has(cle(name))) continue;
    seen.add(cle(name));
    out.push(name);
  }
  return out;
}

function namesOf(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string" && v.trim() !== "") : [];
}

export interface MailAccountsProviderForProps {
  /** The signed-in account's user name (the login as typed), empty without one. */
  readonly primary: string;
  readonly children?: ReactNode;
}

export function MailAccountsProviderFor({ primary, children }: MailAccountsProviderForProps) {
  const services = useServices();
  const client = useQueryClient();
  // In the demonstration the container's in-memory mail is the only one: no keyring is read or
  // written, and no real mailbox shows under the demonstration banner.
  const demo = services.isDemo;
  const [resolved, setResolved] = useState<NativeInvoke | null>(() => settledNativeInvoke());
  const invoke = demo ? null : resolved;
  const [added, setAdded] = useState<readonly string[]>([]);
  const [selected, setSelected] = useState(primary);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    if (resolved === null && !demo) void prepareNativeInvoke().then((found) => mounted.current && setResolved(() => found));
    return () => {
      mounted.current = false;
    };
  }, [resolved, demo]);

  const reload = useCallback(async () => {
    if (invoke === null) return;
    let names: string[];
    try {
      names = namesOf(await invoke("mail_account_list"));
    } catch {
      // The primary mailbox must stay readable when the store cannot be read.
      names = [];
    }
    if (mounted.current) setAdded(names);
  }, [invoke]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const accounts = useMemo(() => (demo ? listeDesBoites(primary, []) : listeDesBoites(primary, added)), [demo, primary, added]);
  const current = accounts.length > 0 && !accounts.includes(selected) ? accounts[0]! : selected;
  if (current !== selected) setSelected(current);

  const service = useMemo(
    () =>
      invoke === null || current === ""
        ? services.mail
        : createImapMailService({ invoke, account: { ...NORVEL_DEFAULT_MAIL, username: current } }),
    [invoke, current, services.mail],
  );

  const select = useCallback(
    (username: string) => {
      setSelected(username);
      void client.invalidateQueries({ queryKey: queryKeys.mail.all });
    },
    [client],
  );

  const add = useCallback(
    async (username: string, password: string) => {
      if (invoke === null) throw new Error(SANS_APPLICATION);
      const name = username.trim();
      await invoke("mail_account_save", { username: name, password });
      await reload();
      select(name);
    },
    [invoke, reload, select],
  );

  const remove = useCallback(
    async (username: string) => {
      if (invoke === null) return;
      await invoke("mail_account_remove", { username });
      await reload();
      select(primary);
    },
    [invoke, reload, select, primary],
  );

  const value = useMemo<MailAccounts>(
    () => ({ accounts, selected: current, select, service, add, remove, available: invoke !== null }),
    [accounts, current, select, service, add, remove, invoke],
  );
  return <MailAccountsContext.Provider value={value}>{children}</MailAccountsContext.Provider>;
}

/** Mounted by the frame while a session is open: the primary mailbox is the login as typed. */
export function MailAccountsProvider({ children }: { children?: ReactNode }) {
  const { account } = useSession();
  return <MailAccountsProviderFor primary={account?.username ?? ""}>{children}</MailAccountsProviderFor>;
}
