export {
  createNextcloudCloudService,
  NEXTCLOUD_CLOUD_CAPABILITIES,
  SEUIL_MORCEAUX,
  LIMITE_DEFAUT,
  LIMITE_MAX,
  APERCU_SECOURS_MAX,
} from "./service";
export { COLLATEUR, CARACTERES_INTERDITS, cleNom, nomLibreParmi, nomValide, nomUnique, raisonNomRefuse, estRaisonNomRefuse } from "./names";
export { DIMENSIONS } from "./nodes";
export { aujourdhui } from "./shares";
