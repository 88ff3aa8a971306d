// What the page may know of the operating system.
import { invoke } from "./core";

const call = <T>(cmd: string) => invoke<T>(`plugin:os|${cmd}`);

/** "linux" for this shell. */
export const platform = () => call<string>("platform");
export const type = () => call<string>("os_type");
export const family = () => call<string>("family");
/** The distribution's version ("12"). */
export const version = () => call<string>("version");
export const arch = () => call<string>("arch");
export const exeExtension = () => call<string>("exe_extension");
/** A BCP 47 tag such as "fr-FR", or null. */
export const locale = () => call<string | null>("locale");
