// Tasks over VTODO: the reader and the writer with the custom X-NORVEL-* properties.
export * from "./todo";
