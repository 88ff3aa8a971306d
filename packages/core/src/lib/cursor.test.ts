import { describe, expect, it } from "vitest";
import { clampLimit, decodeCursor, encodeCursor, fingerprint, fingerprintQuery, paginate } from "./cursor";

const items = Array.from({ length: 120 }, (_, i) => i);

describe("paginate", () => {
  it("walks 120 items in pages of 50, 50 and 20", () => {
    const query = { folderId: "A" };
    const sizes: number[] = [];
    let cursor: string | null = null;
    do {
      const page: ReturnType<typeof paginate<number>> = paginate(items, { ...query, cursor });
      expect(page.total).toBe(120);
      sizes.push(page.items.length);
      cursor = page.nextCursor;
    } while (cursor !== null);
    expect(sizes).toEqual([50, 50, 20]);
  });

  it("gives the first page for a foreign, unreadable or tampered cursor", () => {
    const fromA = paginate(items, { folderId: "A" } as { folderId: string; cursor?: string | null }).nextCursor!;
    const otherOffset = encodeCursor({ offset: 7, fingerprint: "00000000" });
    for (const cursor of [fromA, "%%%", "bm9wZQ", otherOffset, encodeCursor({ offset: 50, fingerprint: "x" }).slice(0, -1)]) {
      expect(paginate(items, { folderId: "B", cursor } as object).items[0]).toBe(0);
    }
  });

  it("caps an offset beyond the end", () => {
    const mark = fingerprintQuery({});
    const page = paginate(items, { cursor: encodeCursor({ offset: 10_000, fingerprint: mark }) });
    expect(page).toEqual({ items: [], nextCursor: null, total: 120 });
  });

  it("honours an imposed fingerprint and the service's total", () => {
    const first = paginate(items, { limit: 10 }, { fingerprint: "cal", total: 999 });
    expect(decodeCursor(first.nextCursor)).toEqual({ offset: 10, fingerprint: "cal" });
    expect(first.total).toBe(999);
  });
});

describe("clampLimit", () => {
  it.each([
    [undefined, 50],
    [null, 50],
    [0, 50],
    [-3, 50],
    [0.5, 50],
    [Number.NaN, 50],
    [Number.POSITIVE_INFINITY, 50],
    [500, 200],
    [30.9, 30],
  ])("%s gives %d", (limit, expected) => {
    expect(clampLimit(limit)).toBe(expected);
  });
  it("uses the service's own default and ceiling", () => {
    expect(clampLimit(500, { maxLimit: 100 })).toBe(100);
    expect(clampLimit(undefined, { defaultLimit: 300, maxLimit: 100 })).toBe(100);
  });
});

describe("fingerprint", () => {
  it("ignores key order, absent values and the cursor", () => {
    expect(fingerprintQuery({ a: 1, b: "x" })).toBe(fingerprintQuery({ b: "x", a: 1 }));
    expect(fingerprintQuery({ a: 1, b: undefined })).toBe(fingerprintQuery({ a: 1 }));
    expect(fingerprintQuery({ a: 1, cursor: "abc" })).toBe(fingerprintQuery({ a: 1 }));
    expect(fingerprint({ a: [1, { y: 2, x: null }] })).toBe(fingerprint({ a: [1, { x: null, y: 2 }] }));
    expect(fingerprint({ a: 1 })).not.toBe(fingerprint({ a: 2 }));
  });

  it("hashes the two quote characters of the empty text", () => {
    // FNV-1a over the code units 0x22 0x22.
    let hash = 0x811c9dc5;
    for (const unit of [0x22, 0x22]) hash = Math.imul(hash ^ unit, 0x01000193) >>> 0;
    expect(fingerprint("")).toBe(hash.toString(16).padStart(8, "0"));
    expect(fingerprint("")).toMatch(/^[0-9a-f]{8}$/);
    expect(fingerprint(null)).toBe(fingerprint(undefined));
  });
});

describe("cursor text", () => {
  it("round-trips offsets and fingerprints, in the URL alphabet without padding", () => {
    for (const cursor of [
      { offset: 0, fingerprint: "deadbeef" },
      { offset: 123456789, fingerprint: "é.ü~?/" },
      { offset: 1, fingerprint: "😀" },
    ]) {
      const text = encodeCursor(cursor);
      expect(text).toMatch(/^[A-Za-z0-9_-]+$/);
      expect(decodeCursor(text)).toEqual(cursor);
    }
  });

  const b64 = (s: string) => Buffer.from(s, "utf8").toString("base64url");
  it.each([
    ["absent", undefined],
    ["empty", ""],
    ["not base64url", "ab+c"],
    ["bad length", "A"],
    ["no dot", b64("12abc")],
    ["dot first", b64(".abc")],
    ["empty fingerprint", b64("12.")],
    ["negative offset", b64("-1.abc")],
    ["signed offset", b64("+1.abc")],
    ["blank offset", b64(" 1.abc")],
    ["exponent offset", b64("1e3.abc")],
    ["huge offset", b64("99999999999999999999.abc")],
    ["invalid UTF-8", Buffer.from([0x31, 0x2e, 0xff]).toString("base64url")],
  ])("refuses %s", (_name, text) => {
    expect(decodeCursor(text)).toBeUndefined();
  });

  it("reads the offset up to the first dot only", () => {
    expect(decodeCursor(b64("1.5.abc"))).toEqual({ offset: 1, fingerprint: "5.abc" });
  });

  it("never throws and answers a cursor or nothing, whatever the text", () => {
    let seed = 42;
    const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32;
    const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_=+/.%é😀\u0000";
    for (let round = 0; round < 5000; round += 1) {
      const length = Math.floor(random() * 24);
      let text = "";
      for (let i = 0; i < length; i += 1) text += [...alphabet][Math.floor(random() * [...alphabet].length)];
      const decoded = decodeCursor(text);
      if (decoded !== undefined) {
        expect(Number.isSafeInteger(decoded.offset) && decoded.offset >= 0).toBe(true);
        expect(decoded.fingerprint).not.toBe("");
      }
      expect(() => paginate(items, { cursor: text })).not.toThrow();
    }
  });
});
