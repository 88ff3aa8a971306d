// Runs one of the shell's page scripts in the test's DOM window as the shell injects it
// (shell::page_script): the file's text, then its entry called with its settings, in a strict
// scope of its own.
export function installScript(source: string, entry: string, settings: Record<string, string>): void {
  window.eval(`(()=>{"use strict";\n${source}\n${entry}(${JSON.stringify(settings)});})();`);
}

// A function of the window's own realm (as the page's would be) that hands its argument on.
export function pageFunction<T>(receive: (value: T) => void): (value: T) => void {
  const wrap = window.eval("(receive) => (value) => { receive(value); }") as (
    r: (value: T) => void,
  ) => (value: T) => void;
  return wrap(receive);
}
