// Native events on the page: a private listener table fed by the shell through one DOM event.
import { PAGE_EVENT, invoke } from "./core";

export interface ShellEvent<T> {
  event: string;
  payload: T;
  id: number;
}

export type EventCallback<T> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => void;

const EVENT_NAME = /^[A-Za-z0-9\-/:_]{1,256}$/;

const table = new Map<string, Map<number, EventCallback<unknown>>>();
let nextId = 1;
let installed = false;

interface Detail {
  event: string;
  payload: unknown;
}

function isDetail(value: unknown): value is Detail {
  return typeof value === "object" && value !== null && typeof (value as Detail).event === "string";
}

function deliver(detail: Detail): void {
  const handlers = table.get(detail.event);
  if (!handlers) return;
  for (const [id, handler] of [...handlers]) {
    try {
      handler({ event: detail.event, payload: detail.payload, id });
    } catch (error) {
      // One failing listener must not silence the others; the error still surfaces.
      if (typeof reportError === "function") reportError(error);
      else console.error(error);
    }
  }
}

function install(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  window.addEventListener(PAGE_EVENT, (e) => {
    const detail = (e as CustomEvent<unknown>).detail;
    if (isDetail(detail)) deliver(detail);
  });
}

function checkName(event: string): void {
  if (!EVENT_NAME.test(event)) throw new Error(`Nom d’évènement invalide : « ${event} ».`);
}

/** Subscribes to a native event; resolves with the function that stops listening. */
export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  checkName(event);
  install();
  const id = nextId++;
  let handlers = table.get(event);
  if (!handlers) {
    handlers = new Map();
    table.set(event, handlers);
  }
  handlers.set(id, handler as EventCallback<unknown>);
  return () => unlisten(event, id);
}

/** Like `listen`, for the first occurrence only. */
export async function once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  let stop: UnlistenFn = () => undefined;
  stop = await listen<T>(event, (e) => {
    stop();
    handler(e);
  });
  return stop;
}

export function unlisten(event: string, id: number): void {
  const handlers = table.get(event);
  if (!handlers) return;
  handlers.delete(id);
  if (handlers.size === 0) table.delete(event);
}

/** Sends an event to every listener of every web view, this page included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  checkName(event);
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

/** Sends an event to the listeners of one window's page. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  checkName(event);
  await invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
}
