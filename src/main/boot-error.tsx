// Shown when the page cannot start.
export function BootError({ error }: { error: unknown }) {
  return (
    <main className="flex h-full items-center justify-center bg-canvas p-8 text-ink">
      <div role="alert" className="flex max-w-md flex-col gap-2 text-center">
        <h1 className="text-lg font-semibold">NorvelSuite n’a pas pu démarrer</h1>
        <p className="text-sm text-ink-muted">{error instanceof Error ? error.message : "Erreur inconnue."}</p>
      </div>
    </main>
  );
}
