// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useNavigation } from "../app/navigation";
import { AssistantDock, DOCK_WIDTH_KEY, readDockWidth } from "./AssistantDock";

beforeEach(() => {
  localStorage.clear();
  useNavigation.setState({ assistantOpen: true });
});
afterEach(cleanup);

describe("the assistant's dock", () => {
  it.each([
    [null, 400],
    ["abc", 400],
    ["200", 340],
    ["5000", 620],
    ["480.6", 481],
  ])("reads a stored width of %j as %d", (stored, width) => {
    if (stored !== null) localStorage.setItem(DOCK_WIDTH_KEY, stored);
    expect(readDockWidth()).toBe(width);
  });

  it("resizes by keys within its bounds, writes each change, and shows only while open", () => {
    render(<AssistantDock>panneau</AssistantDock>);
    const handle = screen.getByRole("separator", { name: "Redimensionner le volet NorvelIA" });
    const dock = screen.getByRole("complementary", { name: "NorvelIA" });
    fireEvent.keyDown(handle, { key: "ArrowLeft" });
    expect(dock.style.width).toBe("416px");
    expect(localStorage.getItem(DOCK_WIDTH_KEY)).toBe("416");
    for (let i = 0; i < 30; i += 1) fireEvent.keyDown(handle, { key: "ArrowLeft" });
    expect(handle.getAttribute("aria-valuenow")).toBe("620");
    fireEvent.keyDown(handle, { key: "Home" });
    expect(localStorage.getItem(DOCK_WIDTH_KEY)).toBe("340");
    act(() => useNavigation.getState().setAssistantOpen(false));
    expect(screen.queryByRole("complementary")).toBeNull();
  });
});
