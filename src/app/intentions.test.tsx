// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { StrictMode, useState } from "react";
import { consommerIntention, oublierIntention, poserIntention, useIntention, type IntentionOf } from "./intentions";

afterEach(() => {
  cleanup();
  oublierIntention();
});

function Tasks({ seen }: { seen: string[] }) {
  const [count, setCount] = useState(0);
  // A new function each render: the hook reads the latest.
  useIntention("tasks.new", (i: IntentionOf<"tasks.new">) => {
    seen.push(`${i.type}#${count}`);
    setCount((c) => c + 1);
  });
  return <p>{count}</p>;
}

describe("useIntention", () => {
  it("takes one set before the module mounted, not again at a later visit, and new ones while mounted", () => {
    const seen: string[] = [];
    poserIntention({ type: "tasks.new" });
    const first = render(
      <StrictMode>
        <Tasks seen={seen} />
      </StrictMode>,
    );
    expect(seen).toEqual(["tasks.new#0"]);
    act(() => poserIntention({ type: "tasks.new" }));
    expect(seen).toEqual(["tasks.new#0", "tasks.new#1"]);
    act(() => poserIntention({ type: "calendar.new" }));
    first.unmount();
    render(<Tasks seen={seen} />);
    expect(seen).toHaveLength(2);
    // Another module's intention stays pending.
    expect(consommerIntention("calendar.new")).toEqual({ type: "calendar.new" });
  });
});
