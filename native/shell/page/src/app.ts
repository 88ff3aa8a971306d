// The program's identity as the shell knows it.
import { invoke } from "./core";

export const getName = () => invoke<string>("plugin:app|name");
export const getVersion = () => invoke<string>("plugin:app|version");
export const getIdentifier = () => invoke<string>("plugin:app|identifier");
export const getShellVersion = () => invoke<string>("plugin:app|shell_version");
