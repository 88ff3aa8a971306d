// @vitest-environment jsdom
import { resetChannelForTests } from "@norvel/shell/core";
import { afterEach, describe, expect, it } from "vitest";
import { principalMultistatus } from "../../../tests/servers/cloud/principal.mjs";
import { installChannelScript } from "../../platform/channel-script.testkit";
import { createSessionServices, prepareNativeInvoke, resetNativeInvokeForTests } from ".";

const config = { server: "https://cloud.norvelcloud.fr", username: "anne.id", authorization: "Basic eA==" };

let removeShell: (() => void) | undefined;

afterEach(() => {
  removeShell?.();
  removeShell = undefined;
  resetChannelForTests();
  resetNativeInvokeForTests();
});

describe("outside the shell", () => {
  it("has no invoke function and no mail", async () => {
    expect(await prepareNativeInvoke()).toBeNull();
    const services = createSessionServices({ config, onSessionLost: () => undefined });
    const folders = await services.mail.listFolders();
    expect(folders.ok ? null : folders.error.code).toBe("not_implemented");
    expect([...services.capabilities].some((c) => c.startsWith("mail."))).toBe(false);
  });
});

describe("the calendar's own address", () => {
  it("organizes meetings by the mailbox's address where the principal names none", async () => {
    const written: string[] = [];
    const fetch = async (url: string, init: RequestInit) => {
      const { pathname } = new URL(url);
      if (init.method === "PUT") {
        written.push(String(init.body));
        return new Response(null, { status: 201, headers: { ETag: '"1"' } });
      }
      if (pathname.startsWith("/remote.php/dav/principals/")) {
        return new Response(principalMultistatus({ id: "anne.id" }, String(init.body ?? "")), { status: 207 });
      }
      return new Response(
        '<d:multistatus xmlns:d="DAV:" xmlns:cal="urn:ietf:params:xml:ns:caldav"><d:response>' +
          "<d:href>/remote.php/dav/calendars/anne.id/perso/</d:href><d:propstat><d:prop>" +
          "<d:resourcetype><d:collection/><cal:calendar/></d:resourcetype><d:displayname>Perso</d:displayname>" +
          '<cal:supported-calendar-component-set><cal:comp name="VEVENT"/></cal:supported-calendar-component-set>' +
          "<d:current-user-privilege-set><d:privilege><d:write/></d:privilege></d:current-user-privilege-set>" +
          "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>",
        { status: 207 },
      );
    };
    const services = createSessionServices({ config: { ...config, fetch }, login: "anne.martin@norvel.test", onSessionLost: () => undefined });
    const created = await services.calendar.createEvent({
      calendarId: "perso",
      title: "Point",
      start: "2026-09-14T08:00:00Z",
      end: "2026-09-14T09:00:00Z",
      attendeeEmails: ["bob@example.fr"],
    });
    expect(created.ok).toBe(true);
    expect(written[0]).toContain("ORGANIZER:mailto:anne.martin@norvel.test");
  });
});

describe("inside the shell", () => {
  it("resolves once, announces the mail and names the mailbox by the login as typed", async () => {
    const shell = installChannelScript({ mail_list_folders: [] });
    removeShell = shell.remove;
    const first = prepareNativeInvoke();
    expect(prepareNativeInvoke()).toBe(first);
    expect(await first).not.toBeNull();
    const services = createSessionServices({ config, login: "Anne.Martin", onSessionLost: () => undefined });
    const caps = [...services.capabilities];
    expect(caps.filter((c) => c.startsWith("mail."))).toEqual(["mail.read", "mail.folders", "mail.search", "mail.send"]);
    expect(caps).toContain("search.federated");
    expect(caps.some((c) => c.startsWith("ai."))).toBe(false);
    await services.mail.listFolders();
    expect(shell.calls[0]).toEqual(["mail_list_folders", { username: "Anne.Martin" }]);
  });
});
