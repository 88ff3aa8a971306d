// Shows the window once the page has rendered (or rendered its error screen): the native side
// keeps it hidden until then.
import { shellBridge } from "./shell-bridge";

export async function revealWindow(): Promise<void> {
  try {
    const bridge = await shellBridge();
    await bridge?.invoke("ready_to_show", {});
  } catch {
    // A window that cannot be shown leaves nothing for the page to do.
  }
}
