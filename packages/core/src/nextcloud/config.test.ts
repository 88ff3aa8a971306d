import { describe, expect, it } from "vitest";
import settings from "../../../../native/config/build-settings.json";
import {
  addressBooksRoot,
  calendarsRoot,
  filesRoot,
  isAllowedNorvelServer,
  normalizeServerUrl,
  NORVEL_ALLOWED_SERVER_SUFFIXES,
  NORVEL_DEFAULT_MAIL,
  NORVEL_DEFAULT_SERVER,
  uploadsRoot,
} from "./config";

describe("compiled-in settings", () => {
  it("take the three domains in the settings file's order", () => {
    expect(NORVEL_ALLOWED_SERVER_SUFFIXES).toEqual([
      `.${settings.cloudDomain}`,
      `.${settings.suiteDomain}`,
      `.${settings.mailDomain}`,
    ]);
  });
  it("put the default server under the first suffix, over https", () => {
    const url = new URL(NORVEL_DEFAULT_SERVER);
    expect(url.protocol).toBe("https:");
    expect(url.hostname.endsWith(NORVEL_ALLOWED_SERVER_SUFFIXES[0]!)).toBe(true);
    expect(isAllowedNorvelServer(NORVEL_DEFAULT_SERVER)).toBe(true);
  });
  it("give the mail host and the two ports", () => {
    expect(NORVEL_DEFAULT_MAIL).toEqual({
      imapHost: settings.mail.host,
      imapPort: 993,
      smtpHost: settings.mail.host,
      smtpPort: 587,
    });
  });
});

describe("normalizeServerUrl", () => {
  it.each([
    ["  cloud.norvelcloud.fr/  ", "https://cloud.norvelcloud.fr"],
    ["http://cloud.norvelcloud.fr", "https://cloud.norvelcloud.fr"],
    ["HTTP://cloud.norvelcloud.fr///", "https://cloud.norvelcloud.fr"],
    ["HTTPS://Cloud.NorvelCloud.fr//", "HTTPS://Cloud.NorvelCloud.fr"],
    ["https://cloud.norvelcloud.fr/nextcloud/", "https://cloud.norvelcloud.fr/nextcloud"],
    ["   ", ""],
    ["///", ""],
    ["", ""],
  ])("%j gives %j", (input, output) => {
    expect(normalizeServerUrl(input)).toBe(output);
  });
});

describe("isAllowedNorvelServer", () => {
  it.each([
    ["https://cloud.norvelcloud.fr", true],
    ["HTTPS://CLOUD.NORVELCLOUD.FR", true],
    ["https://a.b.norvelsuite.fr:8443/path?x", true],
    ["https://user:pw@x.norvelmail.fr", true],
    [" https://cloud.norvelcloud.fr ", true],
    ["cloud.norvelcloud.fr", false],
    ["cloud.norvelcloud.fr:443", false],
    ["https://norvelcloud.fr", false],
    ["https://evilnorvelcloud.fr", false],
    ["https://cloud.norvelcloud.fr.evil.example", false],
    ["https://cloud.norvelcloud.fr@evil.example", false],
    ["https://evil.example/?h=.norvelcloud.fr", false],
    ["https://evil.example#.norvelcloud.fr", false],
    ["", false],
  ])("%j: %s", (server, expected) => {
    expect(isAllowedNorvelServer(server)).toBe(expected);
  });
});

describe("DAV roots", () => {
  it("encode the user name as a URI component", () => {
    const user = "anne.m@ex ample/é'()*!~_-";
    const encoded = "anne.m%40ex%20ample%2F%C3%A9'()*!~_-";
    expect(filesRoot(user)).toBe(`/remote.php/dav/files/${encoded}`);
    expect(uploadsRoot(user)).toBe(`/remote.php/dav/uploads/${encoded}`);
    expect(calendarsRoot(user)).toBe(`/remote.php/dav/calendars/${encoded}`);
    expect(addressBooksRoot(user)).toBe(`/remote.php/dav/addressbooks/users/${encoded}`);
  });
});
