// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import type { SearchHit } from "@norvel/types";
import { readRecent, rememberRecent, RECENT_KEY } from "../modules/search/recent-store";
import { accountKey, accountOpened, DEMO_ACCOUNT_KEY, resetAccountPlacesForTests, sessionRefused } from "./account-places";
import { AiContextProvider, useAiContext, usePublishAiContext } from "./ai-context";
import { consommerIntention, oublierIntention, poserIntention } from "./intentions";
import { useNavigation } from "./navigation";

const hit = (id: string, domain: SearchHit["domain"] = "file"): SearchHit => ({ id, domain, title: id, score: 1, target: { module: "cloud", entityId: id } });
const anne = accountKey({ server: "https://Cloud.Norvel.fr", username: "anne" });
const paul = accountKey({ server: "https://cloud.norvel.fr", username: "paul" });

beforeEach(() => {
  localStorage.clear();
  resetAccountPlacesForTests();
  useNavigation.getState().forgetPlaces();
  oublierIntention();
});
afterEach(cleanup);

function leaveTraces() {
  useNavigation.getState().navigate({ module: "mail", entityId: "fil-7" });
  poserIntention({ type: "mail.compose", to: "x@y.fr" });
  rememberRecent(hit("cld-1"));
}

describe("places of one account", () => {
  it("are kept for the same account, and dropped for another one or the demonstration", () => {
    accountOpened(anne);
    leaveTraces();
    accountOpened(accountKey({ server: "https://cloud.norvel.fr ", username: "anne" }));
    // A new session opens on the home page; the last place is one step back.
    expect(useNavigation.getState().current).toEqual({ module: "home" });
    expect(useNavigation.getState().past.at(-1)).toEqual({ module: "mail", entityId: "fil-7" });
    expect(consommerIntention("mail.compose")).toBeNull();
    expect(readRecent()).toHaveLength(1);

    accountOpened(paul);
    expect(useNavigation.getState().current).toEqual({ module: "home" });
    expect(useNavigation.getState().past).toEqual([]);
    expect(consommerIntention("mail.compose")).toBeNull();
    expect(readRecent()).toEqual([]);

    leaveTraces();
    accountOpened(DEMO_ACCOUNT_KEY);
    expect(useNavigation.getState().current).toEqual({ module: "home" });
    expect(readRecent()).toEqual([]);
  });

  it("drops the recent items of another account left by an earlier run, and of an unknown owner", () => {
    accountOpened(anne);
    rememberRecent(hit("cld-1"));
    resetAccountPlacesForTests(); // the program starts again
    accountOpened(anne);
    expect(readRecent()).toHaveLength(1);
    resetAccountPlacesForTests();
    accountOpened(paul);
    expect(readRecent()).toEqual([]);

    localStorage.clear();
    rememberRecent(hit("cld-2"));
    resetAccountPlacesForTests();
    accountOpened(anne);
    expect(readRecent()).toEqual([]);
  });

  it("are dropped when the server refuses the session", () => {
    accountOpened(anne);
    leaveTraces();
    sessionRefused();
    expect(useNavigation.getState().current).toEqual({ module: "home" });
    expect(consommerIntention("mail.compose")).toBeNull();
    expect(localStorage.getItem(RECENT_KEY)).toBeNull();
  });
});

describe("recent items", () => {
  it("never hold a command nor more than 8, and move a reopened item to the top", () => {
    rememberRecent(hit("open.settings", "action"));
    for (let i = 1; i <= 10; i += 1) rememberRecent(hit(`f${i}`), i);
    rememberRecent(hit("f5"), 99);
    const ids = readRecent().map((e) => e.hit.id);
    expect(ids).toEqual(["f5", "f10", "f9", "f8", "f7", "f6", "f4", "f3"]);
    localStorage.setItem(RECENT_KEY, JSON.stringify([{ hit: hit("a"), at: 1 }, "x", { at: 2 }, null]));
    expect(readRecent().map((e) => e.hit.id)).toEqual(["a"]);
    localStorage.setItem(RECENT_KEY, "{");
    expect(readRecent()).toEqual([]);
  });
});

function Publisher({ id }: { id: string }) {
  usePublishAiContext([{ kind: "email", id, label: `Message ${id}` }]);
  return null;
}

function Seen() {
  const context = useAiContext();
  return <p>{`${context.module}:${context.entities.map((e) => e.id).join(",")}`}</p>;
}

describe("assistant context", () => {
  it("publishes the screen's entities, empties them at unmount and when the module changes", () => {
    act(() => useNavigation.getState().navigate({ module: "mail" }));
    const view = render(
      <AiContextProvider>
        <Publisher id="m1" />
        <Seen />
      </AiContextProvider>,
    );
    expect(screen.getByText("mail:m1")).toBeTruthy();
    act(() => useNavigation.getState().navigate({ module: "calendar" }));
    expect(screen.getByText("calendar:")).toBeTruthy();
    act(() => useNavigation.getState().navigate({ module: "mail" }));
    expect(screen.getByText("mail:")).toBeTruthy();
    view.rerender(
      <AiContextProvider>
        <Publisher id="m2" />
        <Seen />
      </AiContextProvider>,
    );
    expect(screen.getByText("mail:m2")).toBeTruthy();
    view.rerender(
      <AiContextProvider>
        <Seen />
      </AiContextProvider>,
    );
    expect(screen.getByText("mail:")).toBeTruthy();
  });
});
