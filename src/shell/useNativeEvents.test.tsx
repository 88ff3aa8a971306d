// @vitest-environment jsdom
import { afterEach, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { prepareNativeEvents } from "@norvel/platform";
import { installFakeShell, type FakeShell } from "../../packages/platform/src/test-support";
import { useNativeEvents } from "./useNativeEvents";

// The shell's event module is a chunk of its own, which takes a while to come on a loaded machine.
vi.mock("@norvel/shell/event", async (original) => {
  await new Promise((resolve) => setTimeout(resolve, 50));
  return original();
});

let shell: FakeShell | null = null;
afterEach(() => {
  cleanup();
  shell?.remove();
  shell = null;
});

function Listening({ seen }: { seen: string[] }) {
  useNativeEvents({ onTrayAction: (action) => seen.push(action) });
  return null;
}

it("hears a tray action sent as soon as the frame is drawn, its events being loaded at boot", async () => {
  shell = installFakeShell({});
  await prepareNativeEvents();
  const seen: string[] = [];
  render(<Listening seen={seen} />);
  // No timer runs in between: the shell may deliver the click right after the first paint.
  await act(async () => undefined);
  act(() => shell!.emit("norvel://tray-action", "new_mail"));
  expect(seen).toEqual(["new_mail"]);
});
