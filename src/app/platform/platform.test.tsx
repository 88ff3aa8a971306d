// @vitest-environment jsdom
import { createLinuxPlatform, createMacosPlatform, createWebPlatform, type Platform } from "@norvel/platform";
import { renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { PlatformProvider, useAccelerator, useConventions, usePlatform } from "./index";

const within = (platform: Platform) => ({ children }: { children: ReactNode }) => (
  <PlatformProvider platform={platform}>{children}</PlatformProvider>
);

describe("platform hooks", () => {
  it("write accelerators with the platform's primary modifier, only the whole word mod changing", () => {
    const cases = [
      { platform: createLinuxPlatform(), input: "mod+K", expected: "Ctrl+K" },
      { platform: createMacosPlatform(), input: "mod+K", expected: "Cmd+K" },
      { platform: createLinuxPlatform(), input: "mod+shift+a", expected: "Ctrl+shift+a" },
      { platform: createMacosPlatform(), input: "MOD+B", expected: "Cmd+B" },
      { platform: createWebPlatform(), input: "Alt+mode+model", expected: "Alt+mode+model" },
    ];
    for (const c of cases) {
      const { result } = renderHook(() => useAccelerator(c.input), { wrapper: within(c.platform) });
      expect(result.current, `${c.platform.info.id} ${c.input}`).toBe(c.expected);
    }
  });

  it("answer the provided platform and its conventions, and refuse to run outside the provider", () => {
    const linux = createLinuxPlatform();
    const { result } = renderHook(() => [usePlatform(), useConventions()] as const, { wrapper: within(linux) });
    expect(result.current[0]).toBe(linux);
    expect(result.current[1]).toBe(linux.conventions);
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => renderHook(() => usePlatform())).toThrow("usePlatform() a été appelé hors de <PlatformProvider>.");
    quiet.mockRestore();
  });
});
