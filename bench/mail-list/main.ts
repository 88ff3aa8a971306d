// bench/mail-list: see run. Paired runs, interleaved, the side going first alternating; the
// medians of the ratios are printed, the figure (last page / first page) last.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { NORVEL_DEFAULT_MAIL } from "../../packages/core/src/nextcloud/config";
import { createImapMailService } from "../../packages/core/src/nextcloud/mail/service";
import { startJsonLinesDriver } from "../../tests/servers/json-lines-driver";
import type { MailThreadPage } from "@norvel/types";

const RUNS = 5;
const USER = "liste@example.test";
// The conversation list asks pages of 200, which the service takes as its largest, 100.
const LIMIT = 200;

const [driverPath, referencePath] = process.argv.slice(2);
const envFile = process.env.NORVEL_MAIL_TEST_ENV!;
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

/** imaplib reading the first window as the engine does, once per "run" line. */
function reference() {
  const child = spawn("/usr/bin/python3", [referencePath!, "window", envFile, USER, "liste-pw"], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  return {
    async once(): Promise<number> {
      child.stdin.write("run\n");
      const line = await lines.next();
      return Number(line.value) * 1000;
    },
    stop: () => child.stdin.end(),
  };
}

async function main() {
  const driver = await startJsonLinesDriver([driverPath!]);
  const imaplib = reference();
  const account = { ...NORVEL_DEFAULT_MAIL, username: USER };
  const firsts: number[] = [];
  const lasts: number[] = [];
  const references: number[] = [];
  let pages = 0;
  let conversations = 0;
  for (let run = 0; run < RUNS + 1; run += 1) {
    const timeRef = async () => references.push(await imaplib.once());
    if (run > 0 && run % 2 === 0) await timeRef();
    // A service of its own each run: nothing kept from the run before.
    const service = createImapMailService({ invoke: driver.invoke, account });
    const times: number[] = [];
    let cursor: string | null = null;
    let shown = 0;
    do {
      const t0 = performance.now();
      const page: Awaited<ReturnType<typeof service.listThreads>> = await service.listThreads({ folderId: "INBOX", limit: LIMIT, cursor });
      times.push(performance.now() - t0);
      if (!page.ok) throw new Error(page.error.message);
      const value: MailThreadPage = page.value;
      shown += value.items.length;
      cursor = value.nextCursor;
    } while (cursor !== null);
    if (run > 0 && run % 2 === 1) await timeRef();
    // The first run warms the server's caches and is left out.
    if (run === 0) continue;
    firsts.push(times[0]!);
    lasts.push(times[times.length - 1]!);
    pages = times.length;
    conversations = shown;
  }
  imaplib.stop();
  await driver.stop();
  const first = median(firsts);
  const ratios = firsts.map((f, i) => f / references[i]!);
  console.log(
    `mail-list (first page against imaplib): ratio ${median(ratios).toFixed(2)} ours ${first.toFixed(1)} ms, reference ${median(references).toFixed(1)} ms`,
  );
  console.log(`mail-list: ${conversations} conversations in ${pages} pages`);
  const last = lasts.map((l, i) => l / firsts[i]!);
  console.log(`mail-list: ratio ${median(last).toFixed(2)} (goal <= 1.5) ours ${median(lasts).toFixed(1)} ms, reference ${first.toFixed(1)} ms`);
}

void main().catch((e: unknown) => {
  console.error(e);
  process.exit(1);
});
