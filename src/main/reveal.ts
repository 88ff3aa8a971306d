// The window starts hidden; inside the shell the page asks for it once it has rendered.
export async function revealWhenInsideShell(): Promise<void> {
  const { invoke, isInsideShell } = await import("@norvel/shell/core");
  if (!isInsideShell()) return;
  await invoke("ready_to_show").catch(() => undefined);
}
