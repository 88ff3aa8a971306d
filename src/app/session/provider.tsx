// The session: resumes the remembered account at start, signs in and out, and holds the
// `Services` container of the open session. The page never keeps a remembered password nor its
// header: inside the shell the session's requests name the account, and the native side adds
// the header from the secret store.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { APP_PASSWORD_REQUIRED_TEXT, createNextcloudServices, describeError, needsAppPassword, type FetchFunction, type Services } from "@norvel/core";
import { ok, type Result } from "@norvel/types";
import {
  NO_SECRET_STORE,
  forgetAccount,
  hasPassword,
  loadAccount,
  saveAccount,
  secretStore,
  type SecretStore,
} from "../../platform/credentials";
import { resolveAccountFetch, resolveFetch } from "../../platform/fetch";
import { notRemovedNotice, notSavedNotice, rateLimitedMessage, resumeNotice, SESSION_LOST_TEXT } from "../../modules/auth/messages";
import { signInWithPassword, verifyAccess, type VerifiedAccount } from "../../modules/auth/sign-in";
import { DEMO_UNAVAILABLE_TEXT, loadDemoServices } from "./demo";
import { clearRecent } from "../../modules/search/recent-store";
import { DEMO_ACCOUNT_KEY, accountKey, accountOpened, lastOpenedAccount, sessionRefused } from "../account-places";
import type { SessionAccount, SessionServicesFactory, SessionState, SessionStatus, SignInInput } from "./types";

interface Core {
  readonly status: SessionStatus;
  readonly account: SessionAccount | null;
  readonly remembered: SessionAccount | null;
  readonly services: Services | null;
  readonly secretStore: SecretStore;
  readonly notice: string | null;
}

const INITIAL: Core = {
  status: "loading",
  account: null,
  remembered: null,
  services: null,
  secretStore: NO_SECRET_STORE,
  notice: null,
};

const SessionContext = createContext<SessionState | null>(null);

/** The verified account without the header built for the check: the fetch authenticates. */
function withoutHeader({ server, login, userId, displayName }: VerifiedAccount): VerifiedAccount {
  return { server, login, userId, displayName };
}

const defaultFactory: SessionServicesFactory = ({ config, onSessionLost }) => createNextcloudServices({ config, onSessionLost });

export function SessionProvider({ children, createServices }: { children?: ReactNode; createServices?: SessionServicesFactory }) {
  const [core, setCore] = useState<Core>(INITIAL);
  // Read by the long-running steps, so that every function stays stable.
  const current = useRef<Core>(INITIAL);
  const mounted = useRef(false);
  const factory = useRef(createServices ?? defaultFactory);
  factory.current = createServices ?? defaultFactory;

  const update = useCallback((change: (state: Core) => Core) => {
    if (!mounted.current) return;
    current.current = change(current.current);
    setCore(current.current);
  }, []);

  const build = useCallback(
    (verified: VerifiedAccount, fetch: FetchFunction): Services => {
      let built: Services | null = null;
      // Only the session that built these services may end: a late 401 of an earlier one is ignored.
      const onSessionLost = () => {
        if (built === null || current.current.services !== built) return;
        sessionRefused();
        update((state) => ({ ...state, status: "anonymous", account: null, services: null, notice: SESSION_LOST_TEXT }));
      };
      built = factory.current({
        config: {
          server: verified.server,
          // DAV paths follow the server's own id, not the typed case.
          username: verified.userId,
          ...(verified.authorization !== undefined ? { authorization: verified.authorization } : {}),
          displayName: verified.displayName,
          fetch,
        },
        login: verified.login,
        onSessionLost,
      });
      return built;
    },
    [update],
  );

  useEffect(() => {
    mounted.current = true;
    let cancelled = false;
    const still = () => !cancelled && mounted.current;
    const anonymous = (store: SecretStore, remembered: SessionAccount | null, notice: string | null) =>
      update((state) => ({ ...state, status: "anonymous", secretStore: store, remembered, notice }));

    void (async () => {
      const store = await secretStore();
      if (!still()) return;
      const loaded = await loadAccount();
      if (!still()) return;
      if (!loaded.ok && store.available) {
        // The keyring answers but stayed shut (its unlock prompt cancelled): the address of the
        // account last opened here, and why nothing was resumed.
        const last = lastOpenedAccount();
        return anonymous(store, last && { ...last, displayName: last.username }, resumeNotice("keyring_locked", last?.server ?? ""));
      }
      const account = loaded.ok ? loaded.value : null;
      if (account === null) return anonymous(store, null, null);
      const present = await hasPassword(account);
      if (!still()) return;
      if (!present.ok || !present.value) {
        return anonymous(store, account, store.available ? resumeNotice("secret_unreadable", account.server) : null);
      }
      // A remembered account exists only inside the shell, whose fetch authenticates by itself.
      const fetch = await resolveAccountFetch(account);
      if (!still()) return;
      if (fetch === null) return anonymous(store, account, null);
      const verified = await verifyAccess({ server: account.server, login: account.username, fetch });
      if (!still()) return;
      if (!verified.ok) {
        // The stored password stays: a network cut must not force the user to type it again.
        const { code } = verified.error;
        const notice =
          code === "unauthorized"
            ? needsAppPassword(verified.error)
              ? APP_PASSWORD_REQUIRED_TEXT
              : resumeNotice("rejected", account.server)
            : code === "network"
              ? resumeNotice("unreachable", account.server)
              : code === "rate_limited"
                ? rateLimitedMessage(verified.error, account.server)
                : describeError(verified.error);
        return anonymous(store, account, notice);
      }
      const resumed = { server: account.server, username: verified.value.login, displayName: verified.value.displayName };
      const services = build(verified.value, fetch);
      accountOpened(accountKey(resumed));
      update((state) => ({
        ...state,
        status: "connected",
        account: resumed,
        remembered: resumed,
        services,
        secretStore: store,
        notice: null,
      }));
    })();

    return () => {
      cancelled = true;
      mounted.current = false;
    };
  }, [build, update]);

  const signIn = useCallback(
    async (input: SignInInput): Promise<Result<SessionAccount>> => {
      const fetch = await resolveFetch();
      const verified = await signInWithPassword(input, { fetch });
      if (!verified.ok) return verified;
      const { server, login, displayName } = verified.value;
      const account: SessionAccount = { server, username: login, displayName };

      // A record stored for another account is forgotten whole by the native side before it
      // saves this one, with or without remembering.
      let notice: string | null = null;
      let remembered: SessionAccount | null = null;
      let held = false;
      if (input.remember) {
        const saved = await saveAccount(account, input.password);
        if (saved.ok) remembered = account;
        else {
          // Shown in the application (the frame's notice): the box said the password would be kept.
          const store = current.current.secretStore;
          notice = store.available ? notSavedNotice(store) : describeError(saved.error);
          // The session's own mailbox still needs the password: kept in memory, as unticked.
          held = (await saveAccount(account, input.password, { persist: false })).ok;
        }
        held ||= saved.ok;
      } else {
        // Unticking the box also undoes an earlier remembering; the password then lives in the
        // native process's memory only, for this session's own mailbox.
        const forgotten = await forgetAccount(account);
        // A keyring that stayed locked keeps what it held: the next start would sign in with it
        // although the box was unticked, so it is said as on signing out.
        const store = current.current.secretStore;
        if (!forgotten.ok && store.available) notice = notRemovedNotice(store);
        held = (await saveAccount(account, input.password, { persist: false })).ok;
      }

      // Once the native side holds the password, the session's requests name the account and
      // the header built for the check is dropped; elsewhere the page keeps sending it.
      const accountFetch = held ? await resolveAccountFetch(account) : null;
      const services = accountFetch ? build(withoutHeader(verified.value), accountFetch) : build(verified.value, fetch);
      accountOpened(accountKey(account));
      update((state) => ({ ...state, status: "connected", account, remembered, services, notice }));
      return ok(account);
    },
    [build, update],
  );

  const signOut = useCallback(async () => {
    const { services, account, secretStore: store } = current.current;
    if (services) await services.auth.logout();
    let notice: string | null = null;
    if (account) {
      await forgetAccount(account);
      // The store may refuse a deletion without saying so: what is left would be resumed at the
      // next start. Without a store nothing was ever kept, so there is nothing to warn of.
      if (store.available) {
        const [left, present] = await Promise.all([loadAccount(), hasPassword(account)]);
        const remains = !left.ok || left.value !== null || !present.ok || present.value;
        if (remains) notice = notRemovedNotice(store);
      }
    }
    clearRecent();
    update((state) => ({ ...INITIAL, status: "anonymous", secretStore: state.secretStore, notice }));
  }, [update]);

  const continueAsDemo = useCallback(async () => {
    const createDemo = await loadDemoServices();
    if (createDemo === null) {
      update((state) => ({ ...state, notice: DEMO_UNAVAILABLE_TEXT }));
      return;
    }
    const services = createDemo();
    accountOpened(DEMO_ACCOUNT_KEY);
    update((state) => ({ ...state, status: "demo", account: null, services, notice: null }));
  }, [update]);

  const value = useMemo<SessionState>(
    () => ({ ...core, signIn, signOut, continueAsDemo }),
    [core, signIn, signOut, continueAsDemo],
  );
  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>;
}

/** The session, or null outside its provider (screens shown on their own). */
export function useSessionIfAny(): SessionState | null {
  return useContext(SessionContext);
}

export function useSession(): SessionState {
  const session = useContext(SessionContext);
  if (session === null) throw new Error("useSession() a été appelé hors de <SessionProvider>.");
  return session;
}
