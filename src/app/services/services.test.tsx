// @vitest-environment jsdom
import { renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { recordingServices } from "../test-support";
import { ServicesProvider, useCapability, useServices } from ".";

describe("services context", () => {
  it("throws outside its provider", () => {
    expect(() => renderHook(() => useServices())).toThrow("useServices() a été appelé hors de <ServicesProvider>.");
  });

  it("answers the container and whether it serves a capability", () => {
    const { services } = recordingServices();
    const wrapper = ({ children }: { children: ReactNode }) => <ServicesProvider services={services}>{children}</ServicesProvider>;
    const { result } = renderHook(() => [useServices(), useCapability("mail.read"), useCapability("ai.chat")] as const, { wrapper });
    expect(result.current).toEqual([services, true, false]);
  });
});
