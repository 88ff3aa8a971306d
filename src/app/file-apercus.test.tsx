// @vitest-environment jsdom
import { cleanup, render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ok } from "@norvel/types";
import { reserverApercu, viderApercusPourTests } from "./file-apercus";
import { recordingServices, testQueryClient, Providers } from "./test-support";
import { useAuthenticatedImage } from "./useAuthenticatedImage";

beforeEach(viderApercusPourTests);
afterEach(cleanup);

describe("preview queue", () => {
  it("lets six through, serves the others in order, and frees one place per release however often called", async () => {
    const order: number[] = [];
    const releases = await Promise.all(Array.from({ length: 6 }, () => reserverApercu()));
    const waiting = [7, 8].map((n) => reserverApercu().then((release) => (order.push(n), release)));
    await Promise.resolve();
    expect(order).toEqual([]);
    releases[0]!();
    releases[0]!();
    await waiting[0];
    await new Promise((r) => setTimeout(r, 10));
    expect(order).toEqual([7]);
    releases[1]!();
    await waiting[1];
    expect(order).toEqual([7, 8]);
  });

  it("with fifty tiles mounted, never fetches more than six at once, and a tile gone while waiting takes no place", async () => {
    let inFlight = 0;
    let most = 0;
    const pending: Array<() => void> = [];
    const asked: string[] = [];
    const { services } = recordingServices({
      cloud: {
        previewBlob: (id: string) =>
          new Promise((resolve) => {
            asked.push(id);
            inFlight += 1;
            most = Math.max(most, inFlight);
            pending.push(() => {
              inFlight -= 1;
              resolve(ok(new Blob(["x"])));
            });
          }),
      },
    });
    URL.createObjectURL = () => "blob:x";
    URL.revokeObjectURL = () => undefined;
    function Tile({ id }: { id: string }) {
      const { url } = useAuthenticatedImage(id);
      return <span data-testid={id}>{url ?? ""}</span>;
    }
    function Grid({ count }: { count: number }) {
      return (
        <>
          {Array.from({ length: count }, (_, i) => (
            <Tile key={i} id={`n${i}`} />
          ))}
        </>
      );
    }
    const client = testQueryClient();
    const view = render(
      <Providers services={services} client={client}>
        <Grid count={50} />
      </Providers>,
    );
    await waitFor(() => expect(pending).toHaveLength(6));
    // Tiles 10 to 49 go away while waiting: they never start a request.
    view.rerender(
      <Providers services={services} client={client}>
        <Grid count={10} />
      </Providers>,
    );
    while (pending.length > 0) {
      pending.shift()!();
      await new Promise((r) => setTimeout(r, 5));
    }
    await waitFor(() => expect(inFlight).toBe(0));
    expect(most).toBeLessThanOrEqual(6);
    expect(asked.sort()).toEqual(Array.from({ length: 10 }, (_, i) => `n${i}`).sort());
  });
});
