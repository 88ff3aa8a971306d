// The assistant: service, model providers, screen context, tools and their executor. It touches
// neither the page's storage nor its window, so that it also runs outside a browser.
export * from "./ids";
export * from "./text";
export * from "./store";
export * from "./providers/registry";
export * from "./providers/demo";
export * from "./context/builder";
export * from "./tools/definitions";
export * from "./tools/executor";
export * from "./service";
export * from "./demo";
