// Shown until the application's own screens are mounted here.
export function Placeholder() {
  return (
    <main className="flex h-full flex-col items-center justify-center gap-3 bg-[var(--norvel-bg,#f7f8fa)] text-[var(--norvel-fg,#1d2330)]">
      <h1 className="text-2xl font-semibold">NorvelSuite</h1>
      <p className="text-sm opacity-70">Préparation de votre espace de travail…</p>
    </main>
  );
}
