// Paired runs and the result line of the cloud benchmarks, in the form every benchmark prints.
import { spawnSync } from "node:child_process";

export interface Started {
  readonly url: string;
  readonly port: number;
  readonly caFile: string;
  readonly work: string;
}

export function started(): Started {
  return JSON.parse(process.argv[2] ?? "{}") as Started;
}

function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

/** Milliseconds of one run of a child process, which must succeed. */
export function timedProcess(command: string, args: readonly string[]): number {
  const start = performance.now();
  const done = spawnSync(command, args, { stdio: ["ignore", "ignore", "pipe"] });
  const elapsed = performance.now() - start;
  if (done.status !== 0) throw new Error(`${command} failed: ${done.stderr.toString()}`);
  return elapsed;
}

export interface Pair {
  ours(run: number): Promise<number>;
  reference(run: number): Promise<number>;
  /** Untimed, after each run of either side. */
  between?(): Promise<void>;
}

/** Interleaved pairs, the side going first alternating; R is the median of the pair ratios. */
export async function measure(name: string, goal: string, runs: number, warmups: number, pair: Pair): Promise<void> {
  const ours: number[] = [];
  const reference: number[] = [];
  for (let run = 0; run < warmups + runs; run += 1) {
    const sides = run % 2 === 0 ? (["ours", "reference"] as const) : (["reference", "ours"] as const);
    const times: Record<"ours" | "reference", number> = { ours: 0, reference: 0 };
    for (const side of sides) {
      times[side] = await pair[side](run);
      await pair.between?.();
    }
    if (run >= warmups) {
      ours.push(times.ours);
      reference.push(times.reference);
    }
  }
  const ratio = median(ours.map((time, i) => time / reference[i]!));
  const ms = (values: readonly number[]) => `${median(values).toFixed(1)} ms`;
  console.log(`${name}: ratio ${ratio.toFixed(2)} (goal ${goal}) ours ${ms(ours)}, reference ${ms(reference)}`);
}
