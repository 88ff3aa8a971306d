// Shown while a remembered account is being resumed.
import { Spinner } from "@norvel/ui";
import { Monogram } from "../../shell/Monogram";

export function SessionSplash({ message }: { message: string }) {
  return (
    <main className="flex h-full flex-col items-center justify-center gap-5 bg-canvas text-ink">
      <Monogram size={56} />
      <p className="flex items-center gap-2 text-sm text-ink-muted">
        <Spinner size="sm" label={message} />
        <span aria-hidden>{message}</span>
      </p>
    </main>
  );
}
