// What the window shows: the waiting screen while an account is resumed, the sign-in screen while
// there are no services, otherwise the application over the session's services.
import type { ReactNode } from "react";
import type { Services } from "@norvel/core";
import type { Platform } from "@norvel/platform";
import { BarreFenetreSeule } from "../../shell/TitleBar";
import { AvisReglages } from "../AvisReglages";
import { PlatformProvider } from "../platform";
import { LoginScreen } from "../../modules/auth/LoginScreen";
import { SessionSplash } from "../../modules/auth/SessionSplash";
import { SPLASH_TEXT } from "../../modules/auth/messages";
import { ThemeProvider } from "../theme";
import { useSession } from "./provider";

export interface SessionGateProps {
  children: (services: Services) => ReactNode;
  onOpenLink?: (url: string) => Promise<void>;
  /** The desktop's platform: its undecorated window gets a bar to move and close it by. */
  platform?: Platform;
}

/** The screens before a session, under the window's own bar where the window has no decorations. */
function AvantSession({ platform, children }: { platform: Platform | undefined; children: ReactNode }) {
  if (!platform?.info.native) return <ThemeProvider>{children}</ThemeProvider>;
  return (
    <ThemeProvider>
      <PlatformProvider platform={platform}>
        <div className="flex h-full flex-col">
          <BarreFenetreSeule />
          <AvisReglages />
          <div className="min-h-0 flex-1">{children}</div>
        </div>
      </PlatformProvider>
    </ThemeProvider>
  );
}

export function SessionGate({ children, onOpenLink, platform }: SessionGateProps) {
  const session = useSession();
  // The screens before a session follow the user's theme too, not only the application.
  if (session.status === "loading") {
    return (
      <AvantSession platform={platform}>
        <SessionSplash message={SPLASH_TEXT} />
      </AvantSession>
    );
  }
  if (session.services === null) {
    return (
      <AvantSession platform={platform}>
        <LoginScreen
          defaultServer={session.remembered?.server ?? ""}
          defaultUsername={session.remembered?.username ?? ""}
          secretStore={session.secretStore}
          notice={session.notice}
          onSignIn={session.signIn}
          onDemo={() => void session.continueAsDemo()}
          {...(onOpenLink ? { onOpenLink } : {})}
        />
      </AvantSession>
    );
  }
  return <>{children(session.services)}</>;
}
