// What the window shows: the waiting screen while an account is resumed, the sign-in screen while
// there are no services, otherwise the application over the session's services.
import type { ReactNode } from "react";
import type { Services } from "@norvel/core";
import { LoginScreen } from "../../modules/auth/LoginScreen";
import { SessionSplash } from "../../modules/auth/SessionSplash";
import { SPLASH_TEXT } from "../../modules/auth/messages";
import { ThemeProvider } from "../theme";
import { useSession } from "./provider";

export interface SessionGateProps {
  children: (services: Services) => ReactNode;
  onOpenLink?: (url: string) => Promise<void>;
}

export function SessionGate({ children, onOpenLink }: SessionGateProps) {
  const session = useSession();
  // The screens before a session follow the user's theme too, not only the application.
  if (session.status === "loading") {
    return (
      <ThemeProvider>
        <SessionSplash message={SPLASH_TEXT} />
      </ThemeProvider>
    );
  }
  if (session.services === null) {
    return (
      <ThemeProvider>
        <LoginScreen
          defaultServer={session.remembered?.server ?? ""}
          defaultUsername={session.remembered?.username ?? ""}
          secretStore={session.secretStore}
          notice={session.notice}
          onSignIn={session.signIn}
          onDemo={() => void session.continueAsDemo()}
          {...(onOpenLink ? { onOpenLink } : {})}
        />
      </ThemeProvider>
    );
  }
  return <>{children(session.services)}</>;
}
