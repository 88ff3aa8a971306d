export * from "./actions-provider";
export * from "./providers";
export * from "./federated";
