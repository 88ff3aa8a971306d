export { ECRAN_ETROIT_QUERY, useEcranEtroit, useMediaQuery } from "./use-media-query";
export { useMountedRef } from "./use-mounted-ref";
