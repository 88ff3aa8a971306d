// The sign-in screen. It checks the server against the suite's domains before anything is sent
// (the shell would refuse any other host) and hands the form to the session.
import { useEffect, useId, useRef, useState, type FormEvent } from "react";
import { NORVEL_ALLOWED_SERVER_SUFFIXES, NORVEL_DEFAULT_SERVER, describeError, isAllowedNorvelServer, toAppError } from "@norvel/core";
import type { Result } from "@norvel/types";
import { Button, Checkbox, Field, Input } from "@norvel/ui";
import type { SecretStore } from "../../platform/credentials";
import { Monogram } from "../../shell/Monogram";
import { disallowedServerMessage, passwordFateLine, signInErrorMessage } from "./messages";
import type { SignInRequest } from "./sign-in";

export interface LoginSubmission extends SignInRequest {
  readonly remember: boolean;
}

export interface LoginScreenProps {
  defaultServer: string;
  defaultUsername: string;
  secretStore: SecretStore;
  notice: string | null;
  onSignIn: (submission: LoginSubmission) => Promise<Result<unknown>>;
  onDemo: () => void;
  onOpenLink?: (url: string) => Promise<void>;
}

export function LoginScreen({ defaultServer, defaultUsername, secretStore, notice, onSignIn, onDemo }: LoginScreenProps) {
  const [server, setServer] = useState(defaultServer || NORVEL_DEFAULT_SERVER);
  const [address, setAddress] = useState(defaultUsername);
  const [password, setPassword] = useState("");
  const [remember, setRemember] = useState(secretStore.available);
  const [serverShown, setServerShown] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const mounted = useRef(true);
  const serverInput = useRef<HTMLInputElement>(null);
  const prefilled = useRef(defaultUsername !== "");
  const rememberId = useId();

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (serverShown) serverInput.current?.focus();
  }, [serverShown]);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (running.current) return;
    if (!isAllowedNorvelServer(server)) {
      setError(disallowedServerMessage(NORVEL_ALLOWED_SERVER_SUFFIXES));
      return;
    }
    setError(null);
    running.current = true;
    setBusy(true);
    try {
      const result = await onSignIn({ server, username: address, password, remember });
      if (!result.ok && mounted.current) setError(signInErrorMessage(result.error, server));
    } catch (thrown) {
      if (mounted.current) setError(describeError(toAppError(thrown)));
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  }

  return (
    <main className="flex h-full overflow-y-auto bg-canvas text-ink">
      <div className="m-auto flex w-full max-w-sm flex-col gap-6 px-6 py-10">
        <header className="flex flex-col items-center gap-3 text-center">
          <Monogram size={56} />
          <h1 className="text-2xl font-semibold tracking-tight">NorvelSuite</h1>
          <p className="text-sm text-ink-muted">Vos messages, vos fichiers et votre agenda, réunis.</p>
        </header>

        <form
          noValidate
          onSubmit={submit}
          className="flex flex-col gap-4 rounded-lg border border-line bg-surface p-6 shadow-sm"
        >
          {serverShown && (
            <Field label="Serveur" description="La racine de votre espace NorvelCloud.">
              {(control) => (
                <Input
                  {...control}
                  ref={serverInput}
                  type="url"
                  inputMode="url"
                  autoComplete="url"
                  spellCheck={false}
                  value={server}
                  onChange={(e) => setServer(e.target.value)}
                />
              )}
            </Field>
          )}
          <Field label="Adresse">
            {(control) => (
              <Input
                {...control}
                type="email"
                autoComplete="username"
                spellCheck={false}
                autoFocus={!prefilled.current}
                value={address}
                onChange={(e) => setAddress(e.target.value)}
              />
            )}
          </Field>
          <Field label="Mot de passe">
            {(control) => (
              <Input
                {...control}
                type="password"
                autoComplete="current-password"
                autoFocus={prefilled.current}
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            )}
          </Field>
          <Checkbox
            id={rememberId}
            size="sm"
            label="Rester connecté sur cet appareil"
            checked={remember && secretStore.available}
            disabled={!secretStore.available}
            onChange={(e) => setRemember(e.target.checked)}
          />
          {error !== null ? (
            <p role="alert" className="rounded-md border border-danger-500/40 bg-danger-500/10 px-3 py-2 text-sm text-ink">
              {error}
            </p>
          ) : (
            notice !== null && (
              <p role="status" className="rounded-md bg-surface-sunken px-3 py-2 text-sm text-ink-muted">
                {notice}
              </p>
            )
          )}
          <Button type="submit" size="lg" loading={busy}>
            Se connecter
          </Button>
          {!serverShown && (
            <button
              type="button"
              className="self-center text-sm text-accent underline-offset-2 hover:underline"
              onClick={() => setServerShown(true)}
            >
              Modifier le serveur
            </button>
          )}
        </form>

        <footer className="flex flex-col items-center gap-3 text-center text-xs text-ink-muted">
          <p>{passwordFateLine(secretStore, remember && secretStore.available)}</p>
          <button
            type="button"
            disabled={busy}
            onClick={onDemo}
            className="text-sm font-medium text-accent underline-offset-2 hover:underline disabled:cursor-not-allowed disabled:opacity-50"
          >
            Continuer en mode démonstration
          </button>
        </footer>
      </div>
    </main>
  );
}
