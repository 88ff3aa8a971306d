// @vitest-environment jsdom
// A message being written in the real mail screen, inside the frame, against every way of leaving.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { ok } from "@norvel/types";
import { installFakeShell, type FakeShell } from "../../packages/platform/src/test-support";
import { consommerIntention } from "../app/intentions";
import { useNavigation } from "../app/navigation";
import { recordingServices } from "../app/test-support";
import { fakeMail } from "../modules/mail/fake-mail";
import { MailModule } from "../modules/mail";
import { AppShell } from "./AppShell";
import { EVERY_MODULE, FrameProviders, resetFrameState } from "./frame.testkit";

vi.mock("../app/session", () => ({ useSession: () => ({ status: "connected", account: null, signOut: async () => undefined }) }));

let shell: FakeShell | null = null;
beforeEach(() => {
  resetFrameState();
  shell = installFakeShell({});
});
afterEach(() => {
  cleanup();
  shell?.remove();
  shell = null;
});

const nav = () => useNavigation.getState();
type User = ReturnType<typeof userEvent.setup>;

interface Move {
  readonly name: string;
  readonly run: (user: User) => Promise<void>;
  /** Where the user is once the message is let go. */
  readonly module: string;
  /** The intention that must wait for the screen, set only once the message is let go. */
  readonly intention?: "calendar.new" | "tasks.new";
  /** The move opens another message: an empty one. */
  readonly newMessage?: boolean;
}

const tray = (payload: string) => async () => {
  act(() => shell!.emit("norvel://tray-action", payload));
};

const MOVES: readonly Move[] = [
  {
    name: "Ctrl+K then « Ouvrir Agenda »",
    run: async (user) => {
      await user.keyboard("{Control>}k{/Control}");
      // The palette's code comes late: its place-holder takes the first keys.
      await user.type(await screen.findByRole("combobox", { name: "Rechercher" }), "Ouvrir Agenda");
      await user.click(await screen.findByRole("option", { name: /Ouvrir Agenda/ }));
    },
    module: "calendar",
  },
  { name: "Ctrl+Shift+N", run: (user) => user.keyboard("{Control>}{Shift>}N{/Shift}{/Control}"), module: "mail", newMessage: true },
  { name: "Alt+Left", run: (user) => user.keyboard("{Alt>}{ArrowLeft}{/Alt}"), module: "home" },
  { name: "Ctrl+3", run: (user) => user.keyboard("{Control>}3{/Control}"), module: "cloud" },
  { name: "Ctrl+Shift+E", run: (user) => user.keyboard("{Control>}{Shift>}E{/Shift}{/Control}"), module: "calendar", intention: "calendar.new" },
  { name: "the tray's « new_task »", run: tray("new_task"), module: "tasks", intention: "tasks.new" },
  { name: "the tray's « new_mail »", run: tray("new_mail"), module: "mail", newMessage: true },
];

async function composing(user: User) {
  const { services } = recordingServices({ auth: { currentUser: () => null, restore: async () => ok(null) } });
  render(
    <FrameProviders
      services={{ ...services, mail: fakeMail().service, capabilities: new Set(["mail.read", "mail.send", "calendar.read", "cloud.browse"]) }}
      modules={{ ...EVERY_MODULE, mail: async () => MailModule }}
    >
      <AppShell />
    </FrameProviders>,
  );
  act(() => nav().navigate({ module: "mail" }));
  await user.click(await screen.findByRole("button", { name: "Nouveau message" }));
  const dialog = await screen.findByRole("dialog", { name: "Nouveau message" });
  await user.type(within(dialog).getByRole("textbox", { name: "Corps du message" }), "Bonjour");
  // Out of the text: the frame's shortcuts leave a field alone.
  within(dialog).getByRole("button", { name: "Joindre un fichier" }).focus();
  return dialog;
}

const corps = () => (screen.getByRole("textbox", { name: "Corps du message" }) as HTMLTextAreaElement).value;

describe("a message being written", () => {
  it.each(MOVES)("is not lost through $name: the move waits for the question", async (move) => {
    const user = userEvent.setup();
    await composing(user);

    await move.run(user);
    let question = await screen.findByRole("dialog", { name: "Abandonner ce message ?" });
    await user.click(within(question).getByRole("button", { name: "Continuer la rédaction" }));
    expect(nav().current.module).toBe("mail");
    expect(corps()).toBe("Bonjour");
    // Declined, the move leaves nothing pending for later.
    if (move.intention) expect(consommerIntention(move.intention)).toBeNull();

    await move.run(user);
    question = await screen.findByRole("dialog", { name: "Abandonner ce message ?" });
    await user.click(within(question).getByRole("button", { name: "Abandonner" }));
    await waitFor(() => expect(nav().current.module).toBe(move.module));
    expect(screen.queryByRole("dialog", { name: "Abandonner ce message ?" })).toBeNull();
    if (move.intention) expect(consommerIntention(move.intention)).toEqual({ type: move.intention });
    if (move.newMessage) await waitFor(() => expect(corps()).toBe(""));
    else expect(screen.queryByRole("dialog", { name: "Nouveau message" })).toBeNull();
  });

  it("leaves the frame behind the window as it is: the sidebar, the assistant", async () => {
    const user = userEvent.setup();
    await composing(user);
    for (const keys of ["{Control>}b{/Control}", "{Control>}{Shift>}A{/Shift}{/Control}", "{Control>}{Shift>}I{/Shift}{/Control}"]) {
      await user.keyboard(keys);
      expect(nav().sidebarCollapsed).toBe(false);
      expect(nav().assistantOpen).toBe(false);
    }
    expect(corps()).toBe("Bonjour");
    expect(screen.queryByRole("dialog", { name: "Abandonner ce message ?" })).toBeNull();
    // With the window gone, the same keys act again.
    await user.keyboard("{Escape}");
    await user.click(await screen.findByRole("button", { name: "Abandonner" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await user.keyboard("{Control>}b{/Control}");
    expect(nav().sidebarCollapsed).toBe(true);
  });

  it("lets every move through at once when the window holds nothing typed", async () => {
    const user = userEvent.setup();
    const dialog = await composing(user);
    await user.clear(within(dialog).getByRole("textbox", { name: "Corps du message" }));
    within(dialog).getByRole("button", { name: "Joindre un fichier" }).focus();
    await user.keyboard("{Control>}3{/Control}");
    await waitFor(() => expect(nav().current.module).toBe("cloud"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
