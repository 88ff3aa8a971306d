// The window starts hidden; inside the shell the page asks for it once it has rendered.
export async function revealWhenInsideShell(): Promise<void> {
  const shell = await import("@norvel/shell");
  const api = shell as Partial<{ isInsideShell: () => boolean; invoke: (cmd: string) => Promise<unknown> }>;
  if (api.isInsideShell?.() && api.invoke) {
    await api.invoke("ready_to_show").catch(() => undefined);
  }
}
