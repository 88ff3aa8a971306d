// FIXME: stands where the frame goes, until the frame is mounted here.
import { Button } from "@norvel/ui";
import { useCurrentIdentity } from "../current-user";
import { useServices } from "../services";
import { useSession } from "../session";

export function SignedInView() {
  const { signOut } = useSession();
  const { backendLabel } = useServices();
  const { displayName } = useCurrentIdentity();
  return (
    <main className="flex h-full flex-col items-center justify-center gap-4 bg-canvas text-ink">
      <h1 className="text-xl font-semibold">NorvelSuite</h1>
      <p className="text-sm text-ink-muted" data-testid="signed-in">
        {displayName ? `${displayName} · ${backendLabel}` : backendLabel}
      </p>
      <Button variant="secondary" onClick={() => void signOut()}>
        Se déconnecter
      </Button>
    </main>
  );
}
