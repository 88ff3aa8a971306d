// Runs one of the shell's page scripts in the test's DOM window as the shell injects it
// (shell::page_script): the file's text, then its entry called with its settings, in a strict
// scope of its own.
export function installScript(source: string, entry: string, settings: Record<string, string>): void {
  window.eval(`(()=>{"use strict";\n${source}\n${entry}(${JSON.stringify(settings)});})();`);
}

// A class of the window's own realm (as the page's would be) that hands on what it is constructed with.
export function pageClass<T>(receive: (value: T) => void): new (value: T) => unknown {
  const wrap = window.eval("(receive) => class { constructor(value) { receive(value); } }") as (
    r: (value: T) => void,
  ) => new (value: T) => unknown;
  return wrap(receive);
}
