import { beforeEach, describe, expect, it } from "vitest";
import { HISTORY_LIMIT, sameTarget, useNavigation } from "./navigation";
import { consommerIntention, oublierIntention, poserIntention } from "./intentions";

const nav = () => useNavigation.getState();

beforeEach(() => {
  nav().forgetPlaces();
  oublierIntention();
});

describe("navigation", () => {
  it("adds nothing for the current target again, and a step for other parameters", () => {
    nav().navigate({ module: "mail", params: { folderId: "a" } });
    nav().navigate({ module: "mail", params: { folderId: "a" } });
    expect(nav().past).toEqual([{ module: "home" }]);
    nav().navigate({ module: "mail", params: { folderId: "b" } });
    expect(nav().past).toHaveLength(2);
    expect(sameTarget({ module: "home" }, { module: "home", params: {} })).toBe(true);
    expect(sameTarget({ module: "cloud", entityId: "1" }, { module: "cloud" })).toBe(false);
  });

  it("keeps the last 50 places; 50 steps back reach the oldest kept and the 51st does nothing", () => {
    for (let i = 1; i <= 60; i += 1) nav().navigate({ module: "cloud", entityId: String(i) });
    expect(nav().past).toHaveLength(HISTORY_LIMIT);
    expect(nav().past[0]).toEqual({ module: "cloud", entityId: "10" });
    for (let i = 0; i < 50; i += 1) nav().goBack();
    expect(nav().current).toEqual({ module: "cloud", entityId: "10" });
    expect(nav().canGoBack()).toBe(false);
    nav().goBack();
    expect(nav().current).toEqual({ module: "cloud", entityId: "10" });
    expect(nav().future).toHaveLength(50);
    expect(nav().future[0]).toEqual({ module: "cloud", entityId: "11" });
  });

  it("goes forward again, and a new place after a step back empties the way forward", () => {
    nav().navigate({ module: "mail" });
    nav().navigate({ module: "tasks" });
    nav().goBack();
    expect(nav().canGoForward()).toBe(true);
    nav().goForward();
    expect(nav().current.module).toBe("tasks");
    nav().goBack();
    nav().navigate({ module: "contacts" });
    expect(nav().future).toEqual([]);
    expect(nav().past.map((t) => t.module)).toEqual(["home", "mail"]);
  });
});

describe("intentions", () => {
  it("are taken once, by their type only, the latest replacing an earlier one", () => {
    poserIntention({ type: "mail.compose", to: "a@b.fr" });
    poserIntention({ type: "tasks.new" });
    expect(consommerIntention("mail.compose")).toBeNull();
    expect(consommerIntention("tasks.new")).toEqual({ type: "tasks.new" });
    expect(consommerIntention("tasks.new")).toBeNull();
  });
});
